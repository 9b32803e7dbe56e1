#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace lykoro {

// The signed-in user as the auth service describes it. raw keeps every key the server sent.
struct AuthUser {
    QString id;
    QString email;
    QJsonObject raw;

    // Reads a user object; id and email become empty when missing or not text.
    static AuthUser fromJson(const QJsonObject &object);
};

// One signed-in session: the tokens, when the access token runs out (Unix seconds) and the user.
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresAt = 0;
    qint64 expiresIn = 0;
    AuthUser user;
    QJsonObject raw; // the session object as received, extra keys included

    // The session as stored: the server's object with expires_at filled in.
    QJsonObject toJson() const;
    // A session from a server answer or a stored value. None when access_token, refresh_token
    // or a lifetime (expires_in or expires_at) is missing; expires_at is computed from
    // expires_in and nowSecs when absent.
    static std::optional<AuthSession> fromJson(const QJsonObject &object, qint64 nowSecs);

    // True when fewer than marginSecs seconds of the access token's life remain at nowSecs.
    bool expiresWithin(qint64 nowSecs, qint64 marginSecs) const;
};

enum class AuthEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };

} // namespace lykoro
