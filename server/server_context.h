#pragma once

#include "change_bus.h"
#include "principal.h"

#include <QByteArray>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

class QHttpServerRequest;

namespace lykoro::server {

// The outcome of checking a request's apikey and Authorization: either who asks, or the
// complete error response to send back (gateway 401, expired token, ...).
struct RequestIdentity {
    std::optional<Principal> principal;
    std::optional<QHttpServerResponse> failure;

    // Why `failure` is set, for services that answer in an error shape of their own (the
    // failure itself carries the gateway body, or for token problems the table service's body).
    enum class Problem { None, MissingApiKey, InvalidApiKey, InvalidToken, ExpiredToken };
    Problem problem = Problem::None;
    QString problemMessage; // e.g. "signature is invalid", "token has expired"
};

// What the parts of the server share. Filled in by the server when it starts; every part reads
// it on the server's thread.
struct ServerContext {
    QString dataDir;
    QString publishableKey;
    QByteArray jwtSecret;
    qint64 maxUploadBytes = 50LL * 1024 * 1024;
    ChangeBus *changes = nullptr;
    // The server's clock in seconds since the epoch (tests move it forward); unset: the system's.
    std::function<qint64()> nowSeconds;

    // apikey (header or ?apikey=) and bearer of an HTTP request.
    std::function<RequestIdentity(const QHttpServerRequest &)> identify;
    // A bearer value on its own (realtime access_token): the publishable key gives Anon, a valid
    // unexpired access token gives the user, anything else nothing.
    std::function<std::optional<Principal>(const QString &token)> principalForToken;
    // The read rule of a table, as a SELECT would apply it (e.g. trashed posts only for their
    // author).
    std::function<bool(const QString &table, const QJsonObject &row, const Principal &who)> canRead;
};

} // namespace lykoro::server
