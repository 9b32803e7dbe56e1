#pragma once

#include <QString>

namespace lykoro::server {

// Who is asking: the anonymous role (a bearer equal to the publishable key), a signed-in user, or
// the service role (a token signed with the folder's secret for the role service_role, which
// only a program with the data folder in hand can make): the server's own tools, past every row
// rule, writing rows with times and names of their own, as the hosted service_role does.
struct Principal {
    enum class Role { Anon, Authenticated, Service };
    Role role = Role::Anon;
    QString userId; // token subject; empty for Anon
    QString email;
    QString sessionId;
    qint64 expiresAt = 0; // seconds since the epoch; 0 for Anon

    bool isUser() const { return role == Role::Authenticated; }
    bool isService() const { return role == Role::Service; }
};

} // namespace lykoro::server
