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
    qint64 revokedAt = 0; // microseconds; 0 when not revoked or revoked without a successor
    // The token that replaced this one, sealed so that only the holder of this token can read
    // it; empty when there is none.
    QByteArray sealedSuccessor;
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
    // Revokes `token` as exchanged for `successor` at `now`; the successor is kept sealed with
    // `token`, so a retry with `token` can be given the same answer.
    void replaceRefreshToken(const QString &token, const QString &successor, qint64 now);
    // The successor of `token` from its state, or nothing when it has none.
    static std::optional<QString> openSuccessor(
        const QString &token, const RefreshTokenState &state);

private:
    Database &m_db;
};

} // namespace lykoro::server
