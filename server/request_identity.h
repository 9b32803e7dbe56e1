#pragma once

#include "principal.h"
#include "server_context.h"

#include <QByteArray>
#include <QString>

class QHttpServerRequest;

namespace lykoro::server {

class ServerClock;

// What a bearer value stands for.
struct BearerCheck {
    enum class Kind { Absent, Anon, User, Service, Invalid, Expired };
    Kind kind = Kind::Absent;
    Principal principal;
    QString message;
    QJsonObject claims; // of a well-signed token (also when expired)
};

// Reads access tokens and API keys with the data folder's keys.
class RequestIdentifier {
public:
    RequestIdentifier(
        const QByteArray &jwtSecret, const QString &publishableKey, const ServerClock &clock);

    // The gateway's check: the apikey header or ?apikey= must be the publishable key. Returns
    // the 401 answer when it is missing or wrong.
    std::optional<QHttpServerResponse> checkApiKey(
        const QHttpServerRequest &request, RequestIdentity::Problem *problem = nullptr) const;
    // The same check from the apikey header's value and the query string as sent, for a request
    // whose head has arrived but whose body has not.
    std::optional<QHttpServerResponse> checkApiKey(
        QByteArray key, QByteArrayView rawQuery, RequestIdentity::Problem *problem = nullptr) const;

    // "Authorization: Bearer <token>" of the request, the scheme in any letter case (absent
    // header: Kind::Absent).
    BearerCheck checkBearer(const QHttpServerRequest &request) const;
    // A bearer value on its own: the publishable key (or any sb_publishable_ key) is Anon, a
    // valid HS256 token with role authenticated and a subject is User, a valid token with role
    // anon is Anon.
    BearerCheck checkToken(const QByteArray &token) const;

    // Both checks, as the table service answers them (gateway 401 bodies; 401 PGRST301 for a
    // bad token, 401 PGRST303 for an expired one). A missing bearer means the anonymous role.
    RequestIdentity identify(const QHttpServerRequest &request) const;

    std::optional<Principal> principalForToken(const QString &token) const;

private:
    QByteArray m_secret;
    QString m_publishableKey;
    const ServerClock &m_clock;
};

} // namespace lykoro::server
