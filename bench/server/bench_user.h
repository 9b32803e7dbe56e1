#pragma once

#include "test_server.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace benchserver {

// The user a benchmark's requests are made as, signed in on its server.
struct BenchUser {
    QString token;
    QString userId;
    lykoro::test::Headers headers;
};

// Signs in "bench@example.com"; nothing when the server gives no session.
inline std::optional<BenchUser> signInBenchUser(lykoro::test::TestServer &server)
{
    const QJsonObject session = server.signIn(QStringLiteral("bench@example.com"));
    const QString token = session.value("access_token").toString();
    if (token.isEmpty())
        return std::nullopt;
    return BenchUser{token, session.value("user").toObject().value("id").toString(),
        server.headers(token)};
}

} // namespace benchserver
