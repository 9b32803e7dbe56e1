#include "local_server.h"

#include "access_rules.h"
#include "auth_api.h"
#include "change_bus.h"
#include "http_frontend.h"
#include "http_gate.h"
#include "http_util.h"
#include "key_store.h"
#include "outbox.h"
#include "realtime_hub.h"
#include "request_identity.h"
#include "rest_api.h"
#include "server_context.h"
#include "sqlite_db.h"
#include "storage_api.h"
#include "table_schema.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QWebSocket>
#include <cstdio>

namespace lykoro::server {

namespace {

const QString kRealtimePath = QStringLiteral("/realtime/v1/websocket");

QHttpServerResponse notFound()
{
    return jsonResponse(QJsonObject{{QStringLiteral("message"),
                            QStringLiteral("no Route matched with those values")}},
        404);
}

QHttpServerResponse tooLarge(qint64 limit)
{
    return jsonResponse(
        QJsonObject{{QStringLiteral("code"), QStringLiteral("54000")},
            {QStringLiteral("message"), QStringLiteral("Payload too large")},
            {QStringLiteral("details"),
                QStringLiteral("The request body is larger than %1 bytes").arg(limit)},
            {QStringLiteral("hint"), QJsonValue::Null}},
        413);
}

QHttpServerResponse corsPreflight()
{
    QHttpServerResponse response = emptyResponse(204);
    response.addHeader(
        "Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD");
    response.addHeader("Access-Control-Allow-Headers",
        "authorization, apikey, content-type, x-client-info, x-upsert, cache-control, "
        "prefer, accept-profile, content-profile, range, x-supabase-api-version, "
        "x-retry-count");
    response.addHeader("Access-Control-Max-Age", "3600");
    return response;
}

} // namespace

struct LocalServer::Parts {
    explicit Parts(const ServerOptions &options, ServerClock &clock, ServerKeys keys)
        : keys(std::move(keys))
        , identifier(this->keys.jwtSecret, this->keys.publishableKey, clock)
        , outbox(QDir(options.dataDir).filePath(QStringLiteral("outbox")))
        , auth(db, clock, this->keys.jwtSecret, identifier, outbox, options.codeRequestsPerAddress)
        , rest(db, clock, &bus, options.maxRows)
    {
    }

    ServerKeys keys;
    Database db;
    ChangeBus bus;
    ServerContext context;
    RequestIdentifier identifier;
    Outbox outbox;
    AuthApi auth;
    RestApi rest;
    HttpFrontend *http = nullptr; // child of the server object
    RealtimeHub *realtime = nullptr; // child of the server object
    QUrl baseUrl;
};

LocalServer::LocalServer(ServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

LocalServer::~LocalServer()
{
    stop();
}

bool LocalServer::isRunning() const
{
    return m_parts != nullptr;
}

QUrl LocalServer::baseUrl() const
{
    return m_parts ? m_parts->baseUrl : QUrl();
}

QString LocalServer::publishableKey() const
{
    return m_parts ? m_parts->keys.publishableKey : QString();
}

ChangeBus *LocalServer::changeBus() const
{
    return m_parts ? &m_parts->bus : nullptr;
}

RealtimeHub *LocalServer::realtimeHub() const
{
    return m_parts ? m_parts->realtime : nullptr;
}

void LocalServer::advanceClock(qint64 seconds)
{
    m_clock.advance(seconds);
    // Token expiry is timed by the clock: the hub times it again on its own thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_parts && m_parts->realtime)
                m_parts->realtime->clockMoved();
        },
        Qt::QueuedConnection);
}

bool LocalServer::start(QString *errorText)
{
    QString error;
    const auto fail = [&](const QString &reason) {
        stop();
        if (errorText)
            *errorText = reason;
        return false;
    };
    if (m_parts)
        return fail(QStringLiteral("the server is already running"));
    if (m_options.dataDir.isEmpty())
        return fail(QStringLiteral("no data folder given"));

    if (!openDataFolder(&m_options.dataDir, &error))
        return fail(error);

    ServerKeys keys;
    if (!loadOrCreateKeys(m_options.dataDir, &keys, &error))
        return fail(error);

    QHostAddress address;
    if (m_options.host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(m_options.host))
        return fail(QStringLiteral("%1 is not an IP address").arg(m_options.host));

    m_parts = std::make_unique<Parts>(m_options, m_clock, std::move(keys));
    Parts &p = *m_parts;
    if (!p.outbox.prepare(&error))
        return fail(error);
    p.outbox.prune(m_clock.nowMicros());
    if (!p.db.open(QDir(m_options.dataDir).filePath(QStringLiteral("lykoro.db")), &error))
        return fail(error);
    try {
        createTableSchema(p.db);
        p.auth.createSchema();
    } catch (const DbError &e) {
        return fail(QStringLiteral("cannot prepare the database: %1").arg(e.message));
    }

    ServerContext &context = p.context;
    context.dataDir = m_options.dataDir;
    context.publishableKey = p.keys.publishableKey;
    context.jwtSecret = p.keys.jwtSecret;
    context.maxUploadBytes = m_options.maxUploadBytes;
    context.changes = &p.bus;
    const RequestIdentifier *identifier = &p.identifier;
    context.identify
        = [identifier](const QHttpServerRequest &request) { return identifier->identify(request); };
    context.principalForToken
        = [identifier](const QString &token) { return identifier->principalForToken(token); };
    context.canRead = [](const QString &table, const QJsonObject &row, const Principal &who) {
        return mayRead(table, row, who);
    };

    p.auth.setCodeListener([this](const QString &email, const QString &code) {
        if (m_options.printCodes) {
            const QByteArray line
                = QStringLiteral("one-time code for %1: %2\n").arg(email, code).toUtf8();
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        }
        Q_EMIT codeIssued(email, code);
    });

    context.nowSeconds = [this] { return m_clock.nowSeconds(); };
    p.auth.setReuseInterval(m_options.refreshReuseSeconds);

    p.realtime = new RealtimeHub(context, m_options.realtime, this);
    p.http = new HttpFrontend(
        [this](const QHttpServerRequest &request) { return dispatch(request); }, this);
    connect(p.http, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        if (!m_parts)
            return;
        while (m_parts->http->hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = m_parts->http->nextPendingWebSocketConnection();
            if (!socket)
                break;
            if (socket->requestUrl().path() == kRealtimePath) {
                m_parts->realtime->accept(socket.release());
            } else {
                socket->close(
                    QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not found"));
                socket.release()->deleteLater();
            }
        }
    });

    GateLimits limits;
    limits.maxHeadBytes = m_options.maxHeadBytes;
    limits.requestTimeoutMs = m_options.requestTimeoutMs;
    limits.idleTimeoutMs = m_options.idleTimeoutMs;
    limits.maxConnectionsPerPeer = m_options.maxConnectionsPerPeer;
    // Each connection is one open file; the database, stored objects and the rest need some.
    const qint64 fileLimit = HttpGate::raiseFileLimit();
    limits.maxConnections = fileLimit > 0
        ? int(qBound(qint64(1), fileLimit - 128, qint64(m_options.maxConnections)))
        : m_options.maxConnections;
    auto *tcp = new HttpGate(
        limits, [this](const RequestHead &head) { return checkHead(head); }, p.http);
    if (!tcp->listen(address, m_options.port))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(m_options.host)
                        .arg(m_options.port)
                        .arg(tcp->errorString()));
    p.http->bind(tcp);

    QString urlHost = m_options.host;
    if (address == QHostAddress::AnyIPv4 || address == QHostAddress::Any)
        urlHost = QStringLiteral("127.0.0.1");
    else if (address == QHostAddress::AnyIPv6)
        urlHost = QStringLiteral("[::1]");
    else if (address.protocol() == QAbstractSocket::IPv6Protocol)
        urlHost = QLatin1Char('[') + address.toString() + QLatin1Char(']');
    p.baseUrl = QUrl(QStringLiteral("http://%1:%2").arg(urlHost).arg(tcp->serverPort()));
    p.auth.setIssuer(p.baseUrl.toString() + QStringLiteral("/auth/v1"));
    return true;
}

void LocalServer::stop()
{
    if (!m_parts)
        return;
    // Listener and sockets first, so nothing reaches the database while it closes.
    delete m_parts->http;
    m_parts->http = nullptr;
    delete m_parts->realtime;
    m_parts->realtime = nullptr;
    m_parts.reset();
}

HeadVerdict LocalServer::checkHead(const RequestHead &head) const
{
    // The same order as dispatch(): the key, then the size.
    const Parts &p = *m_parts;
    HeadVerdict verdict;
    const qint64 requestLimit = m_options.maxRequestBytes;
    verdict.bodyLimit = requestLimit;
    verdict.tooLarge = [requestLimit] { return tooLarge(requestLimit); };
    if (head.method == "OPTIONS")
        return verdict;
    const auto under = [&](const QString &prefix) {
        return head.path == prefix || head.path.startsWith(prefix + QLatin1Char('/'));
    };
    bool needsKey = under(QStringLiteral("/rest/v1")) || under(QStringLiteral("/auth/v1"));
    if (under(QStringLiteral("/storage/v1"))) {
        const StorageRequestKind kind = storageRequestKind(
            head.method, QUrl::fromEncoded(head.target).path(QUrl::FullyEncoded).toLatin1());
        needsKey = kind.isWrite;
        if (kind.isUpload) {
            // Room for the form around the file.
            verdict.bodyLimit = m_options.maxUploadBytes + 64 * 1024;
            verdict.tooLarge = [] { return storageTooLarge(); };
        }
    }
    if (needsKey) {
        if (auto failure = p.identifier.checkApiKey(head.header("apikey"), head.query))
            verdict.refusal = std::move(*failure);
    }
    return verdict;
}

QHttpServerResponse LocalServer::dispatch(const QHttpServerRequest &request)
{
    Parts &p = *m_parts;
    const QString path = requestPath(request);
    if (request.method() == QHttpServerRequest::Method::Options)
        return corsPreflight();

    const auto serviceRest = [&](const QString &prefix) -> std::optional<QString> {
        if (path == prefix)
            return QString();
        if (path.startsWith(prefix + QLatin1Char('/')))
            return path.mid(prefix.size());
        return std::nullopt;
    };

    if (const auto rest = serviceRest(QStringLiteral("/rest/v1"))) {
        RequestIdentity identity = p.identifier.identify(request);
        if (identity.problem == RequestIdentity::Problem::MissingApiKey
            || identity.problem == RequestIdentity::Problem::InvalidApiKey)
            return std::move(*identity.failure);
        if (request.body().size() > m_options.maxRequestBytes)
            return tooLarge(m_options.maxRequestBytes);
        if (identity.failure)
            return std::move(*identity.failure);
        const QString table = rest->mid(1);
        if (table.isEmpty() || table.contains(QLatin1Char('/')))
            return notFound();
        return p.rest.handle(request, table, *identity.principal);
    }
    if (const auto rest = serviceRest(QStringLiteral("/auth/v1"))) {
        if (auto failure = p.identifier.checkApiKey(request))
            return std::move(*failure);
        if (request.body().size() > m_options.maxRequestBytes)
            return tooLarge(m_options.maxRequestBytes);
        return p.auth.handle(request, *rest);
    }
    if (serviceRest(QStringLiteral("/storage/v1")))
        return handleStorageRequest(request, p.context);
    if (path == kRealtimePath)
        return jsonResponse(
            QJsonObject{{QStringLiteral("message"), QStringLiteral("Upgrade Required")}}, 426);
    return notFound();
}

} // namespace lykoro::server
