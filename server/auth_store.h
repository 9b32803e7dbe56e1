#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace lykoro::server {

class Database;

struct AuthUser {
    QString id;
    QString email;
    QJsonObject userMetadata;
    qint64 createdAt = 0; // microseconds since the epoch; 0 when unset
    qint64 updatedAt = 0;
    qint64 confirmationSentAt = 0;
    qint64 emailConfirmedAt = 0;
    qint64 lastSignInAt = 0;
};

// The pending one-time code of an address. Only a keyed hash of the code is stored.
struct PendingCode {
    QByteArray codeHash; // empty once the code was used or spent its tries
    qint64 sentAt = 0; // microseconds
    qint64 expiresAt = 0; // microseconds
    int wrongTries = 0;
};

struct RefreshTokenState {
    QString sessionId;
    QString userId;
    bool revoked = false;
};

// Users, codes, sessions and refresh tokens in the server's database (tables auth_*).
class AuthStore {
public:
    explicit AuthStore(Database &db);

    void createSchema();

    std::optional<AuthUser> userByEmail(const QString &email);
    std::optional<AuthUser> userById(const QString &id);
    AuthUser createUser(const QString &email, const QJsonObject &metadata, qint64 now);
    void markCodeSent(const QString &userId, qint64 now);
    void markSignedIn(const QString &userId, qint64 now);

    std::optional<PendingCode> pendingCode(const QString &email);
    void storeCode(const QString &email, const QByteArray &codeHash, qint64 now, qint64 expiresAt);
    void recordWrongTry(const QString &email);
    void spendCode(const QString &email);

    QString createSession(const QString &userId, qint64 now);
    bool sessionExists(const QString &sessionId);
    void deleteSession(const QString &sessionId);
    void deleteSessionsOf(const QString &userId, const QString &exceptSessionId = {});

    // A new refresh token of a session, returned in the clear once; only its hash is kept.
    QString issueRefreshToken(const QString &sessionId, qint64 now);
    std::optional<RefreshTokenState> refreshToken(const QString &token);
    void revokeRefreshToken(const QString &token);

private:
    Database &m_db;
};

} // namespace lykoro::server
