/*
 * Converts auth users and sessions between JSON objects and their fields, and tells whether a
 * session's access token runs out within a margin. A session read from JSON keeps the whole object
 * in raw and writes it back with the known fields overwritten. Fields the code does not read
 * therefore survive a round trip through the store, and the computed expires_at is always written.
 */
#include "auth_types.h"

#include <QJsonValue>

namespace lykoro {

AuthUser AuthUser::fromJson(const QJsonObject &object)
{
    AuthUser user;
    user.id = object.value(QLatin1String("id")).toString();
    user.email = object.value(QLatin1String("email")).toString();
    user.raw = object;
    return user;
}

static qint64 wholeNumber(const QJsonValue &value)
{
    // JSON numbers are truncated, so 12.9 gives 12. Numeric strings such as "3600" are parsed.
    // Anything else, including "abc", gives 0, which fromJson treats as missing.
    if (value.isDouble())
        return static_cast<qint64>(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

QJsonObject AuthSession::toJson() const
{
    QJsonObject object = raw;
    object.insert(QLatin1String("access_token"), accessToken);
    object.insert(QLatin1String("refresh_token"), refreshToken);
    object.insert(QLatin1String("token_type"), tokenType);
    object.insert(QLatin1String("expires_at"), expiresAt);
    object.insert(QLatin1String("expires_in"), expiresIn);
    object.insert(QLatin1String("user"), user.raw);
    return object;
}

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject &object, qint64 nowSecs)
{
    AuthSession session;
    session.accessToken = object.value(QLatin1String("access_token")).toString();
    session.refreshToken = object.value(QLatin1String("refresh_token")).toString();
    session.tokenType = object.value(QLatin1String("token_type")).toString();
    session.expiresIn = wholeNumber(object.value(QLatin1String("expires_in")));
    session.expiresAt = wholeNumber(object.value(QLatin1String("expires_at")));
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty())
        return std::nullopt;
    if (session.expiresAt <= 0) {
        if (session.expiresIn <= 0)
            return std::nullopt;
        // With now 1000 and expires_in 3600 but no expires_at, expiresAt becomes 4600.
        session.expiresAt = nowSecs + session.expiresIn;
    }
    const QJsonValue user = object.value(QLatin1String("user"));
    if (user.isObject())
        session.user = AuthUser::fromJson(user.toObject());
    session.raw = object;
    return session;
}

bool AuthSession::expiresWithin(qint64 nowSecs, qint64 marginSecs) const
{
    // Example: expiresAt 1000, now 950 and margin 60 give 50 < 60, so true. With margin 0 it is
    // true only after the expiry second.
    return expiresAt - nowSecs < marginSecs;
}

} // namespace lykoro
