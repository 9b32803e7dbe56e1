#include "request_identity.h"

#include "http_util.h"
#include "jwt.h"
#include "server_clock.h"

#include <QHttpServerRequest>
#include <QUrl>

namespace lykoro::server {

namespace {

QHttpServerResponse gatewayError(const char *message, const char *hint)
{
    QJsonObject body{{QStringLiteral("message"), QString::fromUtf8(message)},
        {QStringLiteral("hint"), QString::fromUtf8(hint)}};
    return jsonResponse(body, 401);
}

QHttpServerResponse tokenError(const char *code, const QString &message)
{
    QJsonObject body{{QStringLiteral("code"), QString::fromLatin1(code)},
        {QStringLiteral("message"), message}, {QStringLiteral("details"), QJsonValue::Null},
        {QStringLiteral("hint"), QJsonValue::Null}};
    QHttpServerResponse response = jsonResponse(body, 401);
    response.addHeader("WWW-Authenticate",
        "Bearer error=\"invalid_token\", error_description=\"" + message.toUtf8() + "\"");
    return response;
}

} // namespace

RequestIdentifier::RequestIdentifier(
    const QByteArray &jwtSecret, const QString &publishableKey, const ServerClock &clock)
    : m_secret(jwtSecret)
    , m_publishableKey(publishableKey)
    , m_clock(clock)
{
}

std::optional<QHttpServerResponse> RequestIdentifier::checkApiKey(
    const QHttpServerRequest &request, RequestIdentity::Problem *problem) const
{
    return checkApiKey(headerValue(request, "apikey"),
        request.url().query(QUrl::FullyEncoded).toLatin1(), problem);
}

std::optional<QHttpServerResponse> RequestIdentifier::checkApiKey(
    QByteArray key, QByteArrayView rawQuery, RequestIdentity::Problem *problem) const
{
    if (key.isEmpty()) {
        const QList<QueryParam> params = queryParams(rawQuery);
        if (hasQueryParam(params, QStringLiteral("apikey")))
            key = queryValue(params, QStringLiteral("apikey")).toUtf8();
    }
    if (key.isEmpty()) {
        if (problem)
            *problem = RequestIdentity::Problem::MissingApiKey;
        return gatewayError(
            "No API key found in request", "No `apikey` request header or url param was found.");
    }
    if (!constantTimeEquals(key, m_publishableKey.toUtf8())) {
        if (problem)
            *problem = RequestIdentity::Problem::InvalidApiKey;
        return gatewayError(
            "Invalid API key", "Double check your Supabase `anon` or `service_role` API key.");
    }
    return std::nullopt;
}

BearerCheck RequestIdentifier::checkBearer(const QHttpServerRequest &request) const
{
    const QByteArray header = headerValue(request, "authorization").trimmed();
    if (header.isEmpty())
        return {};
    // The scheme name is case-insensitive; spaces or tabs separate it from the token.
    qsizetype gap = 0;
    while (gap < header.size() && header.at(gap) != ' ' && header.at(gap) != '\t')
        ++gap;
    const QByteArray token = header.mid(gap).trimmed();
    if (header.first(gap).compare("bearer", Qt::CaseInsensitive) != 0 || token.isEmpty()) {
        BearerCheck result;
        result.kind = BearerCheck::Kind::Invalid;
        result.message = QStringLiteral("authorization header is not a bearer token");
        return result;
    }
    return checkToken(token);
}

BearerCheck RequestIdentifier::checkToken(const QByteArray &token) const
{
    BearerCheck result;
    if (token.startsWith("sb_publishable_")) {
        result.kind = BearerCheck::Kind::Anon;
        return result;
    }
    const JwtCheck jwt = verifyJwt(token, m_secret, m_clock.nowSeconds());
    result.message = jwt.message;
    result.claims = jwt.claims;
    switch (jwt.status) {
    case JwtCheck::Status::Expired:
        result.kind = BearerCheck::Kind::Expired;
        return result;
    case JwtCheck::Status::Malformed:
    case JwtCheck::Status::BadSignature:
        result.kind = BearerCheck::Kind::Invalid;
        return result;
    case JwtCheck::Status::Valid:
        break;
    }
    const QString role = jwt.claims.value(QLatin1String("role")).toString();
    if (role == QLatin1String("anon")) {
        result.kind = BearerCheck::Kind::Anon;
        return result;
    }
    if (role == QLatin1String("service_role")) {
        result.kind = BearerCheck::Kind::Service;
        result.principal.role = Principal::Role::Service;
        result.principal.expiresAt = qint64(jwt.claims.value(QLatin1String("exp")).toDouble());
        return result;
    }
    const QString subject = jwt.claims.value(QLatin1String("sub")).toString();
    if (role != QLatin1String("authenticated") || subject.isEmpty()) {
        result.kind = BearerCheck::Kind::Invalid;
        result.message = QStringLiteral("token claims are invalid");
        return result;
    }
    result.kind = BearerCheck::Kind::User;
    result.principal.role = Principal::Role::Authenticated;
    result.principal.userId = subject;
    result.principal.email = jwt.claims.value(QLatin1String("email")).toString();
    result.principal.sessionId = jwt.claims.value(QLatin1String("session_id")).toString();
    result.principal.expiresAt = qint64(jwt.claims.value(QLatin1String("exp")).toDouble());
    return result;
}

RequestIdentity RequestIdentifier::identify(const QHttpServerRequest &request) const
{
    RequestIdentity identity;
    if (auto failure = checkApiKey(request, &identity.problem)) {
        identity.failure = std::move(*failure);
        identity.problemMessage = identity.problem == RequestIdentity::Problem::MissingApiKey
            ? QStringLiteral("No API key found in request")
            : QStringLiteral("Invalid API key");
        return identity;
    }
    const BearerCheck bearer = checkBearer(request);
    switch (bearer.kind) {
    case BearerCheck::Kind::Absent:
    case BearerCheck::Kind::Anon:
        identity.principal = Principal{};
        break;
    case BearerCheck::Kind::User:
    case BearerCheck::Kind::Service:
        identity.principal = bearer.principal;
        break;
    case BearerCheck::Kind::Expired:
        identity.problem = RequestIdentity::Problem::ExpiredToken;
        identity.problemMessage = bearer.message;
        identity.failure = tokenError("PGRST303", QStringLiteral("JWT expired"));
        break;
    case BearerCheck::Kind::Invalid:
        identity.problem = RequestIdentity::Problem::InvalidToken;
        identity.problemMessage = bearer.message;
        identity.failure = tokenError("PGRST301", QStringLiteral("JWSError JWSInvalidSignature"));
        break;
    }
    return identity;
}

std::optional<Principal> RequestIdentifier::principalForToken(const QString &token) const
{
    const BearerCheck check = checkToken(token.toUtf8());
    // The service role reads no live changes: it joins as the anonymous role does.
    if (check.kind == BearerCheck::Kind::Anon || check.kind == BearerCheck::Kind::Service)
        return Principal{};
    if (check.kind == BearerCheck::Kind::User)
        return check.principal;
    return std::nullopt;
}

} // namespace lykoro::server
