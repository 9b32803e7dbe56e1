#pragma once

#include "address_budget.h"
#include "auth_store.h"

#include <QByteArray>
#include <QHttpServerResponse>
#include <QString>
#include <functional>
#include <optional>

class QHttpServerRequest;

namespace lykoro::server {

class Database;
class Outbox;
class RequestIdentifier;
class ServerClock;

// Everything under /auth/v1: one-time codes, verification, refresh, current user, sign-out.
class AuthApi {
public:
    static constexpr int kCodeValiditySeconds = 3600;
    static constexpr int kResendIntervalSeconds = 60;
    static constexpr int kMaxWrongTries = 5;
    static constexpr int kAccessTokenSeconds = 3600;
    static constexpr int kCodeRequestWindowSeconds = 300;

    // `codeRequestsPerAddress`: code requests one client address may make in a window,
    // whichever addresses they name, so that nobody fills the outbox or tries address after
    // address from one place (0: no limit).
    AuthApi(Database &db, ServerClock &clock, const QByteArray &jwtSecret,
        const RequestIdentifier &identifier, Outbox &outbox, int codeRequestsPerAddress);

    void createSchema();
    void setIssuer(const QString &issuer) { m_issuer = issuer; }
    // How long (seconds) a refresh token already exchanged still gets the session it was
    // exchanged for, instead of ending the session; 0 turns the grace off.
    void setReuseInterval(int seconds) { m_reuseSeconds = qMax(0, seconds); }
    // Called with every code issued (address, code), after it is in the outbox.
    void setCodeListener(std::function<void(const QString &, const QString &)> listener)
    {
        m_codeListener = std::move(listener);
    }

    // `subPath` is the path after /auth/v1 (e.g. "/otp"). The apikey is checked by the caller.
    QHttpServerResponse handle(const QHttpServerRequest &request, const QString &subPath);

private:
    QHttpServerResponse requestCode(const QHttpServerRequest &request);
    QHttpServerResponse verify(const QHttpServerRequest &request);
    QHttpServerResponse token(const QHttpServerRequest &request);
    QHttpServerResponse user(const QHttpServerRequest &request);
    QHttpServerResponse logout(const QHttpServerRequest &request);

    QJsonObject sessionJson(
        const AuthUser &user, const QString &sessionId, const QString &refreshToken);
    QByteArray codeHash(const QString &email, const QString &code) const;
    std::optional<QString> reusableSuccessor(
        const QString &token, const RefreshTokenState &state, qint64 now);

    Database &m_db;
    ServerClock &m_clock;
    QByteArray m_secret;
    const RequestIdentifier &m_identifier;
    Outbox &m_outbox;
    AddressBudget m_codeRequests;
    AuthStore m_store;
    QString m_issuer;
    int m_reuseSeconds = 10;
    std::function<void(const QString &, const QString &)> m_codeListener;
};

} // namespace lykoro::server
