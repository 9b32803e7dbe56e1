/*
 * Runs e-mail one-time-code sign-in with a PKCE challenge, and keeps, stores and refreshes the
 * current session. Requests go through the backend client with the publishable key as bearer,
 * except sign-out, which uses the dropped session's access token. Every new or cleared session
 * passes through setSession, which restarts the single-shot refresh timer and announces a changed
 * token. The timer, refreshSession, bearerForRequest and initialize share the m_refreshing and
 * m_initializing flags, so only one refresh runs at a time and those waiting share its outcome
 * through refreshDone and initializeDone.
 */
#include "auth_client.h"

#include "error.h"
#include "logging.h"
#include "session_store.h"
#include "supabase_client.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimeZone>
#include <algorithm>

namespace lykoro {

namespace {

// Sent as the X-Supabase-Api-Version header on every auth request.
const QByteArray apiVersion = "2024-01-01";

// How long before expiry a token counts as running out: `base` seconds, or a quarter of a
// short token's lifetime.
qint64 marginFor(const AuthSession &session, qint64 base)
{
    // With base 60: expiresIn 3600 gives 900, clamped to 60; expiresIn 120 gives 30; expiresIn 0
    // counts as 240 and gives 60; expiresIn 2 gives 0, raised to 1.
    const qint64 lifetime = session.expiresIn > 0 ? session.expiresIn : base * 4;
    return std::clamp<qint64>(lifetime / 4, 1, base);
}

// A PKCE verifier: 56 random 32-bit values, two hex digits of each (112 characters).
QString makeCodeVerifier()
{
    QString verifier;
    verifier.reserve(112);
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < 56; ++i)
        verifier += QStringLiteral("%1").arg(random->generate() & 0xff, 2, 16, QLatin1Char('0'));
    return verifier;
}

QString codeChallenge(const QString &verifier)
{
    // The S256 challenge is the 32-byte SHA-256 digest in URL-safe Base64 with the trailing '='
    // dropped, which is 43 characters.
    const QByteArray digest
        = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

BackendRequest authPost(const QString &path, const QString &query, const QJsonObject &body)
{
    BackendRequest request;
    request.verb = "POST";
    request.path = path;
    request.query = query;
    request.headers = {
        {"Content-Type", "application/json;charset=UTF-8"}, {"X-Supabase-Api-Version", apiVersion}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

// Request bodies are built outside the coroutines (GCC 12 cannot keep braced lists in a
// coroutine frame).
BackendRequest otpRequest(const QString &email, const QString &challenge)
{
    const QJsonObject body{
        {QStringLiteral("email"), email},
        {QStringLiteral("data"), QJsonObject()},
        {QStringLiteral("create_user"), true},
        {QStringLiteral("gotrue_meta_security"), QJsonObject()},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("s256")},
    };
    return authPost(QStringLiteral("/auth/v1/otp"), {}, body);
}

BackendRequest verifyRequest(const QString &email, const QString &token)
{
    const QJsonObject body{
        {QStringLiteral("email"), email},
        {QStringLiteral("token"), token},
        {QStringLiteral("type"), QStringLiteral("email")},
        {QStringLiteral("gotrue_meta_security"), QJsonObject()},
    };
    return authPost(QStringLiteral("/auth/v1/verify"), {}, body);
}

BackendRequest refreshRequest(const QString &refreshToken)
{
    const QJsonObject body{{QStringLiteral("refresh_token"), refreshToken}};
    return authPost(
        QStringLiteral("/auth/v1/token"), QStringLiteral("grant_type=refresh_token"), body);
}

BackendRequest logoutRequest()
{
    BackendRequest request;
    request.verb = "POST";
    request.path = QStringLiteral("/auth/v1/logout");
    request.query = QStringLiteral("scope=local");
    request.headers = {
        {"Content-Type", "application/json;charset=UTF-8"}, {"X-Supabase-Api-Version", apiVersion}};
    return request;
}

std::optional<AuthSession> sessionFromAnswer(const QByteArray &body, qint64 nowSecs)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    // A session needs a lifetime from the server; a stored value may carry only expires_at.
    if (!doc.object().contains(QLatin1String("expires_in")))
        return std::nullopt;
    return AuthSession::fromJson(doc.object(), nowSecs);
}

// A refusal by the server (as opposed to a failure to reach it or a fault on its side).
bool isRejection(const Error &error)
{
    // 408 and 429 count as passing trouble, so they are retried like network failures. Any status
    // outside 400..499 is not a rejection either.
    return error.status() >= 400 && error.status() < 500 && error.status() != 408
        && error.status() != 429;
}

const QString noSessionText = QStringLiteral("Serverns svar innehöll ingen inloggning");

} // namespace

AuthClient::AuthClient(
    SupabaseClient &client, SessionStore &store, AuthTiming timing, Clock clock, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_store(store)
    , m_timing(timing)
    , m_clock(std::move(clock))
{
    // Single shot: scheduleRefresh restarts it on every session change, and onRefreshTimer
    // restarts it for retries.
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AuthClient::onRefreshTimer);
}

AuthClient::~AuthClient() = default;

qint64 AuthClient::nowSecs() const
{
    return currentUtc(m_clock).toSecsSinceEpoch();
}

std::optional<AuthUser> AuthClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

QString AuthClient::storageKey() const
{
    const QString host = m_client.baseUrl().host();
    // Host "abc.supabase.co" gives "sb-abc-auth-token"; a host with no dot is used whole.
    return QStringLiteral("sb-") + host.section(QLatin1Char('.'), 0, 0)
        + QStringLiteral("-auth-token");
}

QCoro::Task<> AuthClient::signInWithOtp(QString email)
{
    const QString verifier = makeCodeVerifier();
    const QString verifierKey = codeVerifierKey();
    // Stored as a JSON string (in quotes) before the code is requested. A failure to store throws
    // before any request is sent.
    co_await m_store.write(verifierKey, QLatin1Char('"') + verifier + QLatin1Char('"'));
    // The failure is kept and handled after the catch block, because co_await cannot appear inside
    // a handler.
    std::optional<Error> failure;
    try {
        co_await m_client.sendWithBearer(
            otpRequest(email, codeChallenge(verifier)), m_client.publishableKey());
    } catch (const Error &error) {
        failure = error;
    }
    if (failure) {
        // A request that failed leaves no verifier behind.
        try {
            co_await m_store.remove(verifierKey);
        } catch (const Error &error) {
            qCWarning(lcSession).noquote()
                << "The code verifier could not be removed:" << logging::described(error);
        }
        throw *failure;
    }
}

QCoro::Task<> AuthClient::verifyOtp(QString email, QString token)
{
    const BackendReply reply
        = co_await m_client.sendWithBearer(verifyRequest(email, token), m_client.publishableKey());
    // nowSecs is read after the answer arrives, so an answer with only expires_in is counted from
    // the time it was received.
    std::optional<AuthSession> session = sessionFromAnswer(reply.body, nowSecs());
    if (!session)
        throw Error(noSessionText, reply.status);
    // The session is adopted before the verifier is removed. A failed removal is only logged and
    // does not undo the sign-in.
    co_await adoptSession(std::move(*session), AuthEvent::SignedIn);
    qCDebug(lcAuth) << "Signed in with a one-time code";
    try {
        co_await m_store.remove(codeVerifierKey());
    } catch (const Error &error) {
        qCWarning(lcSession).noquote()
            << "The code verifier could not be removed:" << logging::described(error);
    }
}

QCoro::Task<> AuthClient::signOut()
{
    // Copied before dropSession clears m_session, because the server call needs the dropped access
    // token. The local sign-out therefore holds even when the server call fails.
    const std::optional<AuthSession> dropped = m_session;
    co_await dropSession();
    if (!dropped)
        co_return;
    try {
        co_await m_client.sendWithBearer(logoutRequest(), dropped->accessToken);
    } catch (const Error &error) {
        // The session is gone on the server already (or its token no longer counts).
        if (error.status() == 401 || error.status() == 403 || error.status() == 404) {
            qCDebug(lcAuth).noquote() << "Sign-out: the server had ended the session already:"
                                      << logging::described(error);
            co_return;
        }
        throw;
    }
}

QCoro::Task<> AuthClient::dropSession()
{
    // SignedOut is announced only when a session was in force, so a repeated sign-out announces
    // nothing.
    const bool hadSession = m_session.has_value();
    setSession(std::nullopt);
    if (hadSession)
        Q_EMIT authStateChanged(AuthEvent::SignedOut);
    // The object may be destroyed while a store call is awaited, so the guard is checked before
    // each removal.
    QPointer<AuthClient> self(this);
    // Removes both the session and any code verifier left by a sign-in that was never completed.
    const QStringList keys{storageKey(), codeVerifierKey()};
    for (const QString &key : keys) {
        if (!self)
            co_return;
        try {
            co_await m_store.remove(key);
        } catch (const Error &error) {
            // The session is forgotten for this run; a store that refuses cannot be helped here.
            qCWarning(lcSession).noquote()
                << "A signed-out session could not be removed from the store:"
                << logging::described(error);
        }
    }
}

QCoro::Task<> AuthClient::adoptSession(AuthSession session, AuthEvent event)
{
    QPointer<AuthClient> self(this);
    try {
        // The store is written before the session takes effect, so listeners of authStateChanged
        // see a session that has already been offered to the store.
        co_await m_store.write(storageKey(),
            QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact)));
    } catch (const Error &error) {
        // Without a store the session still serves this run.
        qCWarning(lcSession).noquote()
            << "The session could not be stored; it lasts for this run only:"
            << logging::described(error);
    }
    // If the object was destroyed during the write, nothing more is touched.
    if (!self)
        co_return;
    setSession(std::move(session));
    Q_EMIT authStateChanged(event);
}

void AuthClient::setSession(std::optional<AuthSession> session)
{
    // accessTokenChanged fires only when the token differs. Clearing a session sends an empty
    // text, and adopting the same token again sends nothing.
    const QString before = m_session ? m_session->accessToken : QString();
    m_session = std::move(session);
    const QString after = m_session ? m_session->accessToken : QString();
    // Restarted on every call, even when the token is unchanged, since the expiry may have moved.
    scheduleRefresh();
    if (before != after)
        Q_EMIT accessTokenChanged(after);
}

std::optional<QDateTime> AuthClient::nextRefresh() const
{
    if (!m_session)
        return std::nullopt;
    // Example: expiresAt 10000, expiresIn 3600 and refreshAheadSecs 60 give a margin of 60, so the
    // refresh is due at 9940.
    return QDateTime::fromSecsSinceEpoch(
        m_session->expiresAt - marginFor(*m_session, m_timing.refreshAheadSecs), QTimeZone::utc());
}

void AuthClient::scheduleRefresh()
{
    m_refreshTimer.stop();
    const std::optional<QDateTime> due = nextRefresh();
    if (!due)
        return;
    // A due time in the past gives 0, so the timer fires on the next event-loop pass. One more
    // than a day away is capped at a day, which also keeps the value within int.
    const qint64 ms = std::clamp<qint64>(currentUtc(m_clock).msecsTo(*due), 0, 24LL * 3600 * 1000);
    m_refreshTimer.start(static_cast<int>(ms));
}

void AuthClient::onRefreshTimer()
{
    if (!m_session)
        return;
    // Runs on its own; every outcome is handled here.
    [](QPointer<AuthClient> self) -> QCoro::Task<> {
        bool retry = false;
        try {
            co_await self->refreshSession();
        } catch (const Error &error) {
            // A rejection has already signed the user out in doRefresh, so only other failures are
            // retried.
            retry = !isRejection(error);
            qCWarning(lcAuth).noquote()
                << (retry ? "The timed session refresh failed; it is tried again:"
                          : "The timed session refresh was refused:")
                << logging::described(error);
        }
        // No retry once the session is gone, or when the timer is already running again, as it is
        // after another path's refresh restarted it through setSession.
        if (retry && self && self->m_session && !self->m_refreshTimer.isActive()) {
            const AuthTiming &timing = self->m_timing;
            // With retryFirstMs 1000 and retryMaxMs 30000 the delays are 1000, 2000, 4000, 8000,
            // 16000, then 30000 from then on. Capping the shift at 16 keeps it from overflowing.
            const qint64 delay = std::min<qint64>(timing.retryMaxMs,
                qint64(timing.retryFirstMs) << std::min(self->m_refreshRetries, 16));
            ++self->m_refreshRetries;
            self->m_refreshTimer.start(int(delay));
        } else if (self) {
            // A success or a rejection resets the backoff.
            self->m_refreshRetries = 0;
        }
    }(this);
}

QCoro::Task<> AuthClient::refreshSession()
{
    QPointer<AuthClient> self(this);
    // Only a restore that is not yet refreshing is waited for. Once the restore refreshes,
    // m_refreshing is set and the next branch applies.
    if (m_initializing && !m_refreshing) {
        // The restore may be about to refresh the stored session: that refresh serves this call.
        co_await qCoro(this, &AuthClient::initializeDone);
        if (!self)
            co_return;
        // initialize sets m_restoreRefreshed before it emits initializeDone. When the restore did
        // not refresh, this call goes on and may start its own refresh below.
        if (m_restoreRefreshed) {
            if (m_refreshError)
                throw *m_refreshError;
            co_return;
        }
    }
    if (m_refreshing) {
        // m_refreshError is set before refreshDone is emitted, so waiters read the outcome of the
        // very refresh they waited for.
        co_await qCoro(this, &AuthClient::refreshDone);
        if (self && m_refreshError)
            throw *m_refreshError;
        co_return;
    }
    if (!m_session)
        throw Error(QStringLiteral("Inte inloggad"), 401);
    m_refreshing = true;
    // Cleared so that an error from an earlier refresh is not reported for this one.
    m_refreshError.reset();
    std::optional<Error> failure;
    try {
        co_await doRefresh(m_session->refreshToken);
    } catch (const Error &error) {
        failure = error;
    }
    if (!self)
        co_return;
    // Flags are cleared and refreshDone is emitted before throwing, so waiting callers wake up and
    // rethrow the same error.
    m_refreshing = false;
    m_refreshError = failure;
    Q_EMIT refreshDone();
    if (failure)
        throw *failure;
}

QCoro::Task<> AuthClient::doRefresh(QString refreshToken)
{
    QPointer<AuthClient> self(this);
    std::optional<Error> failure;
    std::optional<AuthSession> session;
    try {
        const BackendReply reply = co_await m_client.sendWithBearer(
            refreshRequest(refreshToken), m_client.publishableKey());
        session = sessionFromAnswer(reply.body, nowSecs());
        if (!session)
            failure = Error(noSessionText, reply.status);
    } catch (const Error &error) {
        failure = error;
    }
    if (!self)
        co_return;
    if (failure) {
        // The server refused this refresh token: the session cannot be continued.
        if (isRejection(*failure) && m_session && m_session->refreshToken == refreshToken) {
            qCWarning(lcAuth).noquote() << "The server refused the session's refresh; signed out:"
                                        << logging::described(*failure);
            co_await dropSession();
        }
        throw *failure;
    }
    // The rotated session replaces the old one in the store and in memory, and is announced as
    // TokenRefreshed.
    co_await adoptSession(std::move(*session), AuthEvent::TokenRefreshed);
    qCDebug(lcAuth) << "Session refreshed";
}

QCoro::Task<QString> AuthClient::bearerForRequest()
{
    if (!m_session)
        co_return m_client.publishableKey();
    // Refreshed when less than the margin remains. A failed refresh throws, so no request goes out
    // with a token that has run out.
    if (m_session->expiresWithin(nowSecs(), marginFor(*m_session, m_timing.requestMarginSecs)))
        co_await refreshSession();
    // m_session is read again, since the refresh may have replaced or cleared it.
    co_return m_session ? m_session->accessToken : m_client.publishableKey();
}

QCoro::Task<> AuthClient::initialize()
{
    QPointer<AuthClient> self(this);
    if (m_initializing) {
        // Two restores at once would both spend the stored refresh token.
        co_await qCoro(this, &AuthClient::initializeDone);
        co_return;
    }
    m_initializing = true;
    std::optional<AuthSession> restored;
    try {
        const std::optional<QString> stored = co_await m_store.read(storageKey());
        if (stored) {
            const QJsonObject object = QJsonDocument::fromJson(stored->toUtf8()).object();
            // A stored session must carry expires_at. Without it, or without both tokens, nothing
            // is restored and the entry is removed.
            if (object.contains(QLatin1String("expires_at")))
                restored = AuthSession::fromJson(object, nowSecs());
            if (!restored && self) {
                qCWarning(lcAuth) << "The stored session is unusable and is dropped";
                co_await m_store.remove(storageKey()); // unusable: drop it
            }
        }
    } catch (const Error &error) {
        qCWarning(lcSession).noquote()
            << "The stored session could not be read:" << logging::described(error);
        restored.reset();
    } catch (const std::exception &error) {
        qCWarning(lcSession).noquote() << "The stored session could not be read:"
                                       << logging::redacted(QString::fromUtf8(error.what()));
        restored.reset();
    }
    if (!self)
        co_return;

    // Set when this restore refreshes: the refresh counts as the one in flight, so callers of
    // refreshSession() meanwhile wait for it and share its outcome.
    bool refreshedHere = false;
    std::optional<Error> refreshFailure;
    // When a refresh of a session already in force is running, its result is newer than the store
    // and replaces the restored one. That result may be empty if the refresh signed the user out.
    if (restored
        && restored->expiresWithin(nowSecs(), marginFor(*restored, m_timing.requestMarginSecs))) {
        if (m_refreshing) {
            // A session in force is being refreshed already; its outcome is newer than the store.
            co_await qCoro(this, &AuthClient::refreshDone);
            if (!self)
                co_return;
            restored = m_session;
        }
    }
    // Checked again after the wait. The adopted session may already be fresh, or a refresh may
    // still be running, and in either case none starts here.
    if (restored && !m_refreshing
        && restored->expiresWithin(nowSecs(), marginFor(*restored, m_timing.requestMarginSecs))) {
        refreshedHere = true;
        // Setting m_refreshing makes callers of refreshSession wait on refreshDone for this
        // refresh.
        m_refreshing = true;
        m_refreshError.reset();
        std::optional<AuthSession> fresh;
        bool rejected = false;
        try {
            const BackendReply reply = co_await m_client.sendWithBearer(
                refreshRequest(restored->refreshToken), m_client.publishableKey());
            fresh = sessionFromAnswer(reply.body, nowSecs());
            // An answer without a session counts as a rejection, so the stored session is dropped.
            rejected = !fresh;
            if (rejected) {
                qCWarning(lcAuth) << "The refresh of the stored session gave no session";
                refreshFailure = Error(noSessionText, reply.status);
            }
        } catch (const Error &error) {
            rejected = isRejection(error);
            refreshFailure = error;
            qCWarning(lcAuth).noquote() << (rejected ? "The server refused the stored session:"
                                                     : "The stored session could not be refreshed:")
                                        << logging::described(error);
        }
        if (!self)
            co_return;
        // Fresh: stored and used. Rejected: removed from the store and signed out. Unreachable
        // server: a token not yet expired is kept and the timer set by setSession tries again,
        // while an expired one is dropped for this run only.
        if (fresh) {
            try {
                co_await m_store.write(storageKey(),
                    QString::fromUtf8(
                        QJsonDocument(fresh->toJson()).toJson(QJsonDocument::Compact)));
            } catch (const Error &error) {
                qCWarning(lcSession).noquote()
                    << "The refreshed session could not be stored:" << logging::described(error);
            }
            restored = std::move(fresh);
        } else if (rejected) {
            try {
                co_await m_store.remove(storageKey());
            } catch (const Error &error) {
                qCWarning(lcSession).noquote()
                    << "The refused session could not be removed:" << logging::described(error);
            }
            restored.reset();
        } else if (restored->expiresWithin(nowSecs(), 0)) {
            // Unreachable server and a token that ran out: signed out for this run; the stored
            // session stays for the next start.
            qCWarning(lcAuth) << "The stored session ran out and the server cannot be reached; "
                                 "signed out for this run";
            restored.reset();
        }
        if (!self)
            co_return;
    }
    qCDebug(lcAuth) << (restored ? "A stored session was restored" : "No session to restore");
    setSession(std::move(restored));
    // The flags are set before the signals so that woken waiters see a finished restore.
    // InitialSession comes first, then refreshDone when this restore refreshed, and initializeDone
    // last.
    m_initializing = false;
    m_restoreRefreshed = refreshedHere;
    Q_EMIT authStateChanged(AuthEvent::InitialSession);
    if (refreshedHere) {
        m_refreshing = false;
        m_refreshError = refreshFailure;
        Q_EMIT refreshDone();
    }
    Q_EMIT initializeDone();
}

} // namespace lykoro
