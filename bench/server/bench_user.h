#pragma once

#include "test_server.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace benchserver {

// The user a benchmark's requests are made as, signed in on its server.
struct BenchUser {
    QString token;
    QString userId;
    lykoro::test::Headers headers;
};

// Signs in "bench@example.com" on the started `server`; says what went wrong and gives nothing
// when the server did not start or gave no session.
inline std::optional<BenchUser> signInBenchUser(
    lykoro::test::TestServer &server, const std::function<void(const QString &)> &say)
{
    if (!server.isRunning()) {
        say(QStringLiteral("cannot start the server: ") + server.errorText());
        return std::nullopt;
    }
    const QJsonObject session = server.signIn(QStringLiteral("bench@example.com"));
    const QString token = session.value("access_token").toString();
    if (token.isEmpty()) {
        say(QStringLiteral("cannot sign in"));
        return std::nullopt;
    }
    return BenchUser{
        token, session.value("user").toObject().value("id").toString(), server.headers(token)};
}

} // namespace benchserver
