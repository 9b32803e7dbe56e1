#pragma once

#include <QString>

namespace lykoro::server {

// Who is asking: the anonymous role (a bearer equal to the publishable key) or a signed-in user.
struct Principal {
    enum class Role { Anon, Authenticated };
    Role role = Role::Anon;
    QString userId; // token subject; empty for Anon
    QString email;
    QString sessionId;
    qint64 expiresAt = 0; // seconds since the epoch; 0 for Anon

    bool isUser() const { return role == Role::Authenticated; }
};

} // namespace lykoro::server
