/*
 * Serves the sign-in endpoints by sending each request through handle to one handler. Each handler
 * validates its JSON input, works through AuthStore inside a database transaction, and answers
 * with a session or user object or with an error shaped by authError. requestCode limits requests
 * per client address, delivers a six-digit code through the outbox and stores only a keyed hash of
 * it. verify checks that hash, counts wrong tries and opens a session with a refresh token. token
 * rotates refresh tokens, and lets a recently exchanged one recover its successor instead of
 * ending the session. user and logout first pass requireUser.
 */
#include "auth_api.h"

#include "http_util.h"
#include "jwt.h"
#include "outbox.h"
#include "request_identity.h"
#include "server_clock.h"
#include "server_log.h"
#include "sqlite_db.h"

#include <QDate>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <cstdio>

namespace lykoro::server {

namespace {

// auth-js sends X-Supabase-Api-Version: 2024-01-01; with it (or a later date) errors are
// {"code","message"} and the response repeats the header; without it the older form is used.
bool wantsDatedErrors(const QHttpServerRequest &request)
{
    const QByteArray value = headerValue(request, "x-supabase-api-version").trimmed();
    const QDate date = QDate::fromString(QString::fromLatin1(value), Qt::ISODate);
    return date.isValid() && date >= QDate(2024, 1, 1);
}

// Every successful JSON body goes through here, so the version header is echoed whenever the
// request carried a qualifying date.
QHttpServerResponse reply(const QHttpServerRequest &request, const QJsonObject &body, int status)
{
    QHttpServerResponse response = jsonResponse(body, status);
    if (wantsDatedErrors(request))
        response.addHeader("X-Supabase-Api-Version", "2024-01-01");
    return response;
}

// Dated requests get the error as {code: text, message}. Others get the numeric status as code,
// plus error_code and msg, and a fresh error_id only for 5xx statuses. Both shapes carry
// x-sb-error-code with the text code. For example, a 404 without the header yields
// {"code":404,"error_code":"not_found","msg":"Not Found"}.
QHttpServerResponse authError(
    const QHttpServerRequest &request, int status, const char *code, const QString &message)
{
    const QString codeText = QString::fromLatin1(code);
    QJsonObject body;
    if (wantsDatedErrors(request)) {
        body = {{QStringLiteral("code"), codeText}, {QStringLiteral("message"), message}};
    } else {
        body = {{QStringLiteral("code"), status}, {QStringLiteral("error_code"), codeText},
            {QStringLiteral("msg"), message}};
        if (status >= 500)
            body.insert(
                QStringLiteral("error_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    QHttpServerResponse response = reply(request, body, status);
    response.addHeader("x-sb-error-code", codeText.toLatin1());
    return response;
}

// Returns nothing when the body fails to parse or its top level is not an object, so an array or
// an empty body becomes bad_json in every caller.
std::optional<QJsonObject> jsonBody(const QHttpServerRequest &request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString normalisedEmail(const QJsonValue &value)
{
    return value.toString().trimmed().toLower();
}

// Accepts a dot-atom style local part and a domain of labels that start and end with a letter or
// digit, each 1 to 63 characters long. The whole address is capped at 255 characters. No dot is
// required in the domain, so "a@localhost" matches.
bool isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
        "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return email.size() <= 255 && pattern.match(email).hasMatch();
}

// Zero marks a timestamp that was never set (the store reads NULL columns as 0), so it becomes
// JSON null rather than a formatted zero time.
QJsonValue timeOrNull(qint64 micros)
{
    return micros ? QJsonValue(formatAuthTimestamp(micros)) : QJsonValue(QJsonValue::Null);
}

// The single email identity gets a name-based UUID v5 derived from the user id and "email", so it
// is the same on every call without being stored. At top level, the confirmation, sent and sign-in
// times are added only when nonzero, so unset ones are absent there but null inside the identity.
QJsonObject userJson(const AuthUser &user)
{
    const QJsonValue confirmed = timeOrNull(user.emailConfirmedAt);
    const QString identityId
        = QUuid::createUuidV5(QUuid::fromString(user.id), QStringLiteral("email"))
              .toString(QUuid::WithoutBraces);
    QJsonObject identity{{QStringLiteral("identity_id"), identityId},
        {QStringLiteral("id"), user.id}, {QStringLiteral("user_id"), user.id},
        {QStringLiteral("identity_data"),
            QJsonObject{{QStringLiteral("email"), user.email}, {QStringLiteral("sub"), user.id},
                {QStringLiteral("email_verified"), user.emailConfirmedAt != 0},
                {QStringLiteral("phone_verified"), false}}},
        {QStringLiteral("provider"), QStringLiteral("email")},
        {QStringLiteral("last_sign_in_at"), timeOrNull(user.lastSignInAt)},
        {QStringLiteral("created_at"), timeOrNull(user.createdAt)},
        {QStringLiteral("updated_at"), timeOrNull(user.updatedAt)},
        {QStringLiteral("email"), user.email}};
    QJsonObject json{{QStringLiteral("id"), user.id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("email"), user.email}, {QStringLiteral("phone"), QString()},
        {QStringLiteral("app_metadata"),
            QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
        {QStringLiteral("user_metadata"), user.userMetadata},
        {QStringLiteral("identities"), QJsonArray{identity}},
        {QStringLiteral("created_at"), timeOrNull(user.createdAt)},
        {QStringLiteral("updated_at"), timeOrNull(user.updatedAt)},
        {QStringLiteral("is_anonymous"), false}};
    if (user.emailConfirmedAt) {
        json.insert(QStringLiteral("email_confirmed_at"), confirmed);
        json.insert(QStringLiteral("confirmed_at"), confirmed);
    }
    if (user.confirmationSentAt)
        json.insert(QStringLiteral("confirmation_sent_at"), timeOrNull(user.confirmationSentAt));
    if (user.lastSignInAt)
        json.insert(QStringLiteral("last_sign_in_at"), timeOrNull(user.lastSignInAt));
    return json;
}

// Six decimal digits drawn from the system generator and zero-padded, so a draw of 42 becomes
// "000042".
QString newCode()
{
    return QStringLiteral("%1").arg(
        QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

} // namespace

// The address budget gets its window in microseconds to match nowMicros, so 300 seconds becomes
// 300000000.
AuthApi::AuthApi(Database &db, ServerClock &clock, const QByteArray &jwtSecret,
    const RequestIdentifier &identifier, Outbox &outbox, int codeRequestsPerAddress)
    : m_db(db)
    , m_clock(clock)
    , m_secret(jwtSecret)
    , m_identifier(identifier)
    , m_outbox(outbox)
    , m_codeRequests(codeRequestsPerAddress, qint64(kCodeRequestWindowSeconds) * 1000000)
    , m_store(db)
{
}

void AuthApi::createSchema()
{
    m_store.createSchema();
}

// Hex HMAC-SHA256 of the email and the code joined by a newline, keyed with the JWT secret.
// Binding the email means a code stored for one address cannot verify another. Only this hash ever
// reaches the database.
QByteArray AuthApi::codeHash(const QString &email, const QString &code) const
{
    return QMessageAuthenticationCode::hash(
        (email + QLatin1Char('\n') + code).toUtf8(), m_secret, QCryptographicHash::Sha256)
        .toHex();
}

// Matches the exact path after dropping one trailing slash, while "/" alone is kept, so "/otp/"
// matches "/otp". A known path with the wrong method gets 405 and an unknown path gets 404. A
// DbError thrown by any handler is logged and becomes a 500 carrying its message.
QHttpServerResponse AuthApi::handle(const QHttpServerRequest &request, const QString &subPath)
{
    using Method = QHttpServerRequest::Method;
    // Pairs a sub-path and its HTTP method with the member handler that serves it.
    struct Route {
        const char *path;
        Method method;
        QHttpServerResponse (AuthApi::*handler)(const QHttpServerRequest &);
    };
    static const Route routes[] = {
        {"/otp", Method::Post, &AuthApi::requestCode},
        {"/verify", Method::Post, &AuthApi::verify},
        {"/token", Method::Post, &AuthApi::token},
        {"/user", Method::Get, &AuthApi::user},
        {"/logout", Method::Post, &AuthApi::logout},
    };
    QString path = subPath;
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const Route &route : routes) {
        if (path != QLatin1String(route.path))
            continue;
        if (request.method() != route.method)
            return authError(
                request, 405, "method_not_allowed", QStringLiteral("Method Not Allowed"));
        try {
            return (this->*route.handler)(request);
        } catch (const DbError &e) {
            qCWarning(lcServer).noquote() << "Sign-in store failure:" << e.message;
            return authError(request, 500, "unexpected_failure",
                QStringLiteral("Database error: %1").arg(e.message));
        }
    }
    return authError(request, 404, "not_found", QStringLiteral("Not Found"));
}

// Steps run in a fixed order: the address budget, then body validation, then the resend throttle,
// then delivery. Only after delivery succeeds are the user and the code written.
QHttpServerResponse AuthApi::requestCode(const QHttpServerRequest &request)
{
    // The budget is charged before the body is parsed, so malformed requests from one address also
    // use it up.
    if (!m_codeRequests.take(request.remoteAddress(), m_clock.nowMicros()))
        return authError(
            request, 429, "over_request_rate_limit", QStringLiteral("Request rate limit reached"));
    const auto body = jsonBody(request);
    if (!body)
        return authError(
            request, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const QJsonValue emailValue = body->value(QLatin1String("email"));
    // A missing, non-string or blank email leads to the phone check, which gives a distinct 422
    // when a phone number was sent instead.
    if (!emailValue.isString() || emailValue.toString().trimmed().isEmpty()) {
        if (body->value(QLatin1String("phone")).isString())
            return authError(request, 422, "phone_provider_disabled",
                QStringLiteral("Unsupported phone provider"));
        return authError(request, 400, "validation_failed",
            QStringLiteral("An email address or phone number is required"));
    }
    const QString email = normalisedEmail(emailValue);
    if (!isValidEmail(email))
        return authError(request, 400, "validation_failed",
            QStringLiteral("Unable to validate email address: invalid format"));

    // PKCE parameters are accepted and checked for form; typed codes do not depend on them.
    const QString challenge = body->value(QLatin1String("code_challenge")).toString();
    const QString method = body->value(QLatin1String("code_challenge_method")).toString();
    // The two PKCE fields must both be present or both be absent; a lone one is refused.
    if (challenge.isEmpty() != method.isEmpty())
        return authError(request, 400, "validation_failed",
            QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    if (!challenge.isEmpty()) {
        // The challenge must be 43 to 128 unreserved URL characters. The method is compared
        // case-insensitively against s256 and plain.
        static const QRegularExpression challengeForm(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
        if (!challengeForm.match(challenge).hasMatch())
            return authError(request, 400, "validation_failed",
                QStringLiteral("code challenge has to be between 43 and 128 characters"));
        if (method.compare(QLatin1String("s256"), Qt::CaseInsensitive) != 0
            && method.compare(QLatin1String("plain"), Qt::CaseInsensitive) != 0)
            return authError(request, 400, "validation_failed",
                QStringLiteral("Code challenge method not supported"));
    }

    // toBool(true) treats an absent or non-boolean create_user as true. With false, an unknown
    // email is refused before any code is sent.
    const bool createUser = body->value(QLatin1String("create_user")).toBool(true);
    const qint64 now = m_clock.nowMicros();
    std::optional<AuthUser> user = m_store.userByEmail(email);
    if (!user && !createUser)
        return authError(
            request, 422, "otp_disabled", QStringLiteral("Signups not allowed for otp"));

    if (const auto pending = m_store.pendingCode(email)) {
        // Elapsed time is whole seconds, truncated. If sentAt was 45.5 s ago, elapsed is 45 and
        // the client is told to wait 15 seconds. A sentAt later than now skips the throttle rather
        // than asking for a wait longer than the interval.
        const qint64 elapsed = (now - pending->sentAt) / 1000000;
        if (elapsed < kResendIntervalSeconds && now >= pending->sentAt)
            return authError(request, 429, "over_email_send_rate_limit",
                QStringLiteral("For security purposes, you can only request this after %1 seconds.")
                    .arg(kResendIntervalSeconds - elapsed));
    }

    const QString code = newCode();
    QString error;
    // Delivery comes before any write, so a failed send leaves no new user and no replaced code.
    // The validity is passed in minutes: 3600 / 60 = 60.
    if (!m_outbox.deliver(email, code, now, kCodeValiditySeconds / 60, &error)) {
        qCWarning(lcServer).noquote() << "A sign-in code could not be delivered:" << error;
        return authError(request, 500, "unexpected_failure",
            QStringLiteral("Error sending magic link: %1").arg(error));
    }
    {
        // User creation, code storage and the sent mark commit together. storeCode replaces any
        // earlier code for the address and resets its wrong tries. createUser leaves user set for
        // markCodeSent.
        Database::Transaction transaction(m_db);
        if (!user)
            user = m_store.createUser(email, body->value(QLatin1String("data")).toObject(), now);
        m_store.storeCode(
            email, codeHash(email, code), now, now + qint64(kCodeValiditySeconds) * 1000000);
        m_store.markCodeSent(user->id, now);
        transaction.commit();
    }
    // The listener receives the plain code only after the commit has succeeded.
    if (m_codeListener)
        m_codeListener(email, code);
    return reply(request, QJsonObject{}, 200);
}

// Only typed codes are accepted. A request carrying just token_hash is answered as expired,
// because no hashes are issued. Every code failure uses the same 403 message, so a caller cannot
// tell expiry from a wrong code.
QHttpServerResponse AuthApi::verify(const QHttpServerRequest &request)
{
    const auto body = jsonBody(request);
    if (!body)
        return authError(
            request, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const QString type = body->value(QLatin1String("type")).toString();
    if (type.isEmpty())
        return authError(request, 400, "validation_failed",
            QStringLiteral("Verify requires a verification type"));
    if (type != QLatin1String("email") && type != QLatin1String("magiclink")
        && type != QLatin1String("signup"))
        return authError(
            request, 400, "validation_failed", QStringLiteral("Unsupported verification type"));
    const QString token = body->value(QLatin1String("token")).toString().trimmed();
    const QString tokenHashValue = body->value(QLatin1String("token_hash")).toString();
    if (token.isEmpty() && tokenHashValue.isEmpty())
        return authError(request, 400, "validation_failed",
            QStringLiteral("Verify requires either a token or a token hash"));
    const QString invalid = QStringLiteral("Token has expired or is invalid");
    if (token.isEmpty())
        return authError(request, 403, "otp_expired", invalid); // no link hashes are issued here
    const QString email = normalisedEmail(body->value(QLatin1String("email")));
    if (email.isEmpty())
        return authError(request, 400, "validation_failed",
            QStringLiteral("Verify requires an email address or phone number"));
    if (!isValidEmail(email))
        return authError(request, 422, "validation_failed", QStringLiteral("Invalid email format"));

    const qint64 now = m_clock.nowMicros();
    Database::Transaction transaction(m_db);
    const auto pending = m_store.pendingCode(email);
    // An empty hash (NULL column) means the code was already spent by a success, by expiry or by
    // too many tries.
    if (!pending || pending->codeHash.isEmpty())
        return authError(request, 403, "otp_expired", invalid);
    // On expiry or after too many tries, the code is spent and the transaction committed before
    // the refusal, so later attempts hit the empty-hash case.
    if (now >= pending->expiresAt || pending->wrongTries >= kMaxWrongTries) {
        m_store.spendCode(email);
        transaction.commit();
        return authError(request, 403, "otp_expired", invalid);
    }
    // pending was read before the increment, so wrongTries + 1 is the new count. With
    // kMaxWrongTries at 5, the fifth mismatch spends the code, and even the right code is refused
    // after that.
    if (!constantTimeEquals(codeHash(email, token), pending->codeHash)) {
        m_store.recordWrongTry(email);
        if (pending->wrongTries + 1 >= kMaxWrongTries)
            m_store.spendCode(email);
        transaction.commit();
        return authError(request, 403, "otp_expired", invalid);
    }
    // A match spends the code first so it cannot be used twice. markSignedIn sets
    // email_confirmed_at on the first sign-in, and the user is re-read so the response shows the
    // new timestamps.
    m_store.spendCode(email);
    std::optional<AuthUser> user = m_store.userByEmail(email);
    if (!user)
        return authError(request, 403, "otp_expired", invalid);
    m_store.markSignedIn(user->id, now);
    const QString sessionId = m_store.createSession(user->id, now);
    const QString refreshToken = m_store.issueRefreshToken(sessionId, now);
    user = m_store.userById(user->id);
    transaction.commit();
    return reply(request, sessionJson(*user, sessionId, refreshToken), 200);
}

// Only grant_type=refresh_token, read from the query string, is supported. The token comes from
// the JSON body and must be at least 12 characters long before any lookup is made.
QHttpServerResponse AuthApi::token(const QHttpServerRequest &request)
{
    const QString grantType = queryValue(queryParams(request), QStringLiteral("grant_type"));
    if (grantType != QLatin1String("refresh_token"))
        return authError(
            request, 400, "invalid_credentials", QStringLiteral("unsupported_grant_type"));
    const auto body = jsonBody(request);
    if (!body)
        return authError(
            request, 400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
    const QString token = body->value(QLatin1String("refresh_token")).toString();
    if (token.size() < 12)
        return authError(
            request, 400, "validation_failed", QStringLiteral("Refresh token is not valid"));

    const qint64 now = m_clock.nowMicros();
    Database::Transaction transaction(m_db);
    // refreshToken joins the token to its session, so a token whose session was deleted is
    // reported as not found.
    const auto state = m_store.refreshToken(token);
    if (!state)
        return authError(request, 400, "refresh_token_not_found",
            QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    // A revoked token inside the reuse window resolves to the token currently in force in its
    // chain, and that token is returned without issuing a new one. Otherwise the session row is
    // deleted, so its tokens and access tokens stop resolving.
    if (state->revoked) {
        // Soon after its exchange this is a retry whose answer was lost, or a second window
        // of the same user: it gets the session the exchange gave.
        if (const auto current = reusableSuccessor(token, *state, now)) {
            const auto user = m_store.userById(state->userId);
            if (user) {
                transaction.commit();
                return reply(request, sessionJson(*user, state->sessionId, *current), 200);
            }
        }
        // Later, a used token coming back means it may have leaked: end the whole session.
        m_store.deleteSession(state->sessionId);
        transaction.commit();
        return authError(request, 400, "refresh_token_already_used",
            QStringLiteral("Invalid Refresh Token: Already Used"));
    }
    const auto user = m_store.userById(state->userId);
    if (!user)
        return authError(request, 400, "session_not_found",
            QStringLiteral("Invalid Refresh Token: No Valid Session Found"));
    // Rotation issues a fresh token for the same session, then revokes the old one with the new
    // one sealed under it. That is how reusableSuccessor can later recover it from the old token
    // alone.
    const QString next = m_store.issueRefreshToken(state->sessionId, now);
    m_store.replaceRefreshToken(token, next, now);
    transaction.commit();
    return reply(request, sessionJson(*user, state->sessionId, next), 200);
}

// The grace applies only if the presented token was revoked at most m_reuseSeconds ago. With 10 s,
// a revocation 9 s ago qualifies and one 11 s ago does not. A revokedAt of 0 (NULL column) gets no
// grace.
std::optional<QString> AuthApi::reusableSuccessor(
    const QString &token, const RefreshTokenState &state, qint64 now)
{
    if (state.revokedAt == 0 || now - state.revokedAt > qint64(m_reuseSeconds) * 1000000)
        return std::nullopt;
    // The token in force may be a few exchanges further on (the first retry's answer was used
    // and exchanged again); each step is sealed with the token before it.
    QString current = token;
    RefreshTokenState currentState = state;
    // Walks at most 16 links, opening each with the plain token before it. A missing seal, an
    // unknown token, a link in another session or a longer chain yields nothing, and the caller
    // then ends the session.
    for (int step = 0; step < 16; ++step) {
        const std::optional<QString> next = AuthStore::openSuccessor(current, currentState);
        if (!next)
            return std::nullopt;
        const std::optional<RefreshTokenState> nextState = m_store.refreshToken(*next);
        if (!nextState || nextState->sessionId != state.sessionId)
            return std::nullopt;
        if (!nextState->revoked)
            return next;
        current = *next;
        currentState = *nextState;
    }
    return std::nullopt;
}

namespace {

// The checks of the token-protected endpoints. Returns the refusal, or nothing with `who` set.
std::optional<QHttpServerResponse> requireUser(const QHttpServerRequest &request,
    const RequestIdentifier &identifier, AuthStore &store, Principal *who)
{
    // Each bearer outcome maps to its own refusal. An absent header gives 401. Anon and service
    // keys give 403 because they carry no subject. Expired and invalid tokens give 403 with the
    // verifier's message.
    const BearerCheck bearer = identifier.checkBearer(request);
    switch (bearer.kind) {
    case BearerCheck::Kind::Absent:
        return authError(request, 401, "no_authorization",
            QStringLiteral("This endpoint requires a valid Bearer token"));
    case BearerCheck::Kind::Anon:
    case BearerCheck::Kind::Service:
        return authError(
            request, 403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
    case BearerCheck::Kind::Expired:
        return authError(request, 403, "bad_jwt",
            QStringLiteral("invalid JWT: unable to parse or verify signature, token has "
                           "invalid claims: token is expired"));
    case BearerCheck::Kind::Invalid:
        return authError(request, 403, "bad_jwt",
            QStringLiteral("invalid JWT: unable to parse or verify signature, %1")
                .arg(bearer.message));
    case BearerCheck::Kind::User:
        break;
    }
    // Even a correctly signed user token is refused once its session_id no longer names a session.
    // This is how logout and refresh-token reuse cut off access tokens before they expire.
    if (bearer.principal.sessionId.isEmpty() || !store.sessionExists(bearer.principal.sessionId))
        return authError(request, 403, "session_not_found",
            QStringLiteral("Session from session_id claim in JWT does not exist"));
    *who = bearer.principal;
    return std::nullopt;
}

} // namespace

// The user is read from the store rather than from the JWT claims, so metadata and timestamps are
// current. A user who is gone yields 403.
QHttpServerResponse AuthApi::user(const QHttpServerRequest &request)
{
    Principal who;
    if (auto refusal = requireUser(request, m_identifier, m_store, &who))
        return std::move(*refusal);
    const auto user = m_store.userById(who.userId);
    if (!user)
        return authError(request, 403, "user_not_found",
            QStringLiteral("User from sub claim in JWT does not exist"));
    return reply(request, userJson(*user), 200);
}

QHttpServerResponse AuthApi::logout(const QHttpServerRequest &request)
{
    // scope falls back to global only when the parameter is absent. A scope that is present must
    // be one of the three names.
    const QList<QueryParam> params = queryParams(request);
    const QString scope = hasQueryParam(params, QStringLiteral("scope"))
        ? queryValue(params, QStringLiteral("scope"))
        : QStringLiteral("global");
    // The scope is validated before authentication, so a bad scope gets 400 even without a bearer
    // token.
    if (scope != QLatin1String("global") && scope != QLatin1String("local")
        && scope != QLatin1String("others"))
        return authError(request, 400, "validation_failed",
            QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    Principal who;
    if (auto refusal = requireUser(request, m_identifier, m_store, &who))
        return std::move(*refusal);
    Database::Transaction transaction(m_db);
    // local removes only the caller's session. others keeps the caller's session and removes the
    // user's remaining ones. global calls deleteSessionsOf with no session excluded.
    if (scope == QLatin1String("local"))
        m_store.deleteSession(who.sessionId);
    else if (scope == QLatin1String("others"))
        m_store.deleteSessionsOf(who.userId, who.sessionId);
    else
        m_store.deleteSessionsOf(who.userId);
    transaction.commit();
    // Success is an empty 204. The version header is added here because reply() is used only for
    // JSON bodies.
    QHttpServerResponse response = emptyResponse(204);
    if (wantsDatedErrors(request))
        response.addHeader("X-Supabase-Api-Version", "2024-01-01");
    return response;
}

// Signs an access token whose claims mirror the user record, plus the session_id that requireUser
// later checks. exp and expires_at equal iat + 3600: with iat 1000 the token expires at 4600 and
// expires_in is 3600. The refresh token is passed through, not created here.
QJsonObject AuthApi::sessionJson(
    const AuthUser &user, const QString &sessionId, const QString &refreshToken)
{
    const qint64 iat = m_clock.nowSeconds();
    const qint64 exp = iat + kAccessTokenSeconds;
    const QJsonObject appMetadata{{QStringLiteral("provider"), QStringLiteral("email")},
        {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}};
    const QJsonObject claims{{QStringLiteral("iss"), m_issuer}, {QStringLiteral("sub"), user.id},
        {QStringLiteral("aud"), QStringLiteral("authenticated")}, {QStringLiteral("exp"), exp},
        {QStringLiteral("iat"), iat}, {QStringLiteral("email"), user.email},
        {QStringLiteral("phone"), QString()}, {QStringLiteral("app_metadata"), appMetadata},
        {QStringLiteral("user_metadata"), user.userMetadata},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("aal"), QStringLiteral("aal1")},
        {QStringLiteral("amr"),
            QJsonArray{QJsonObject{{QStringLiteral("method"), QStringLiteral("otp")},
                {QStringLiteral("timestamp"), iat}}}},
        {QStringLiteral("session_id"), sessionId}, {QStringLiteral("is_anonymous"), false}};
    return QJsonObject{
        {QStringLiteral("access_token"), QString::fromLatin1(signJwt(claims, m_secret))},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), kAccessTokenSeconds}, {QStringLiteral("expires_at"), exp},
        {QStringLiteral("refresh_token"), refreshToken}, {QStringLiteral("user"), userJson(user)}};
}

} // namespace lykoro::server
