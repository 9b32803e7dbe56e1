#pragma once

#include "auth_types.h"
#include "client_timing.h"
#include "error.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace lykoro {

class SupabaseClient;
class SessionStore;

// E-mail one-time-code sign-in under /auth/v1 with the PKCE flow, the current session, its
// persistence in the session store under "sb-{ref}-auth-token" and its refresh. Every change of
// the session is announced once through authStateChanged; the access token in force (or an empty
// text when signed out) through accessTokenChanged.
class AuthClient : public QObject {
    Q_OBJECT

public:
    AuthClient(SupabaseClient &client, SessionStore &store, AuthTiming timing = {},
        Clock clock = {}, QObject *parent = nullptr);
    ~AuthClient() override;

    std::optional<AuthSession> currentSession() const { return m_session; }
    std::optional<AuthUser> currentUser() const;

    // Asks for a one-time code for `email` (sent as given; users are created on the spot).
    QCoro::Task<> signInWithOtp(QString email);
    // Verifies `token` as an e-mail code; on success the session is stored and SignedIn is
    // announced before the call completes. An answer without a session fails.
    QCoro::Task<> verifyOtp(QString email, QString token);
    // Local sign-out: forgets the session and announces SignedOut first, then ends the session on
    // the server with its access token. 401/403/404 from the server are ignored; any other
    // failure is thrown after the local sign-out.
    QCoro::Task<> signOut();

    // Restores the stored session (refreshing it when its access token ran out) and announces
    // InitialSession. Never throws: a session that cannot be restored leaves the user signed out.
    // A call made while a restore runs waits for that one instead of starting its own.
    QCoro::Task<> initialize();

    // Exchanges the refresh token for a new session (rotation) and announces TokenRefreshed.
    // Only one refresh runs at a time, whichever path starts it (including the refresh of a
    // restore): concurrent callers wait for it and share its outcome. Throws on failure; a
    // rejection by the server (not a network failure) also signs the user out locally.
    QCoro::Task<> refreshSession();

    // The bearer for the next request: the access token (refreshed first when it runs out
    // within the request margin), or the publishable key when signed out.
    QCoro::Task<QString> bearerForRequest();

    // The key under which the session is stored: "sb-{ref}-auth-token".
    QString storageKey() const;
    QString codeVerifierKey() const { return storageKey() + QStringLiteral("-code-verifier"); }

    // When the timer will refresh the session, by the client's clock; none when signed out.
    std::optional<QDateTime> nextRefresh() const;

    const AuthTiming &timing() const { return m_timing; }

Q_SIGNALS:
    void authStateChanged(lykoro::AuthEvent event);
    void accessTokenChanged(const QString &accessToken);
    // A running refresh has ended (either way); concurrent callers wait for it.
    void refreshDone();
    // A running restore has ended; concurrent restores wait for it.
    void initializeDone();

private:
    QCoro::Task<> doRefresh(QString refreshToken);
    QCoro::Task<> adoptSession(AuthSession session, AuthEvent event);
    QCoro::Task<> dropSession();
    void setSession(std::optional<AuthSession> session);
    void scheduleRefresh();
    void onRefreshTimer();
    qint64 nowSecs() const;

    SupabaseClient &m_client;
    SessionStore &m_store;
    AuthTiming m_timing;
    Clock m_clock;
    std::optional<AuthSession> m_session;
    QTimer m_refreshTimer;
    bool m_refreshing = false;
    bool m_initializing = false;
    bool m_restoreRefreshed = false; // the last restore refreshed the stored session
    int m_refreshRetries = 0;
    std::optional<Error> m_refreshError;
};

} // namespace lykoro
