#include "http_gate.h"

#include "address_budget.h"
#include "http_util.h"
#include "server_log.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lykoro::server {

namespace {

// After a refusal the rest of the request is read and dropped for a while, so that the client
// reads the answer instead of a reset connection.
constexpr int kLingerMs = 2000;
constexpr qint64 kLingerBytes = 64LL * 1024 * 1024;
// Stray empty lines tolerated between requests.
constexpr int kMaxBlankBytes = 16;
// Some libraries walk every possible descriptor (closing them before starting a program).
constexpr rlim_t kFileLimitCeiling = 65536;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    default:
        return "Error";
    }
}

QHttpServerResponse plainError(int status)
{
    return jsonResponse(
        QJsonObject{{QStringLiteral("message"), QString::fromLatin1(reasonPhrase(status))}},
        status);
}

// A whole HTTP/1.1 answer that ends the connection.
QByteArray serialize(const QHttpServerResponse &response)
{
    const int status = int(response.statusCode());
    const QByteArray body = response.data();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!response.mimeType().isEmpty())
        out += "Content-Type: " + response.mimeType() + "\r\n";
    for (const QByteArray &name : {QByteArrayLiteral("WWW-Authenticate")}) {
        for (const QByteArray &value : response.headers(name))
            out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n"
           "Access-Control-Allow-Origin: *\r\n"
           "X-Content-Type-Options: nosniff\r\n\r\n";
    return out + body;
}

} // namespace

struct HttpGate::Shared {
    GateLimits limits;
    HeadCheck check;
    int total = 0;
    QHash<QHostAddress, int> perPeer;

    void release(const QHostAddress &peer)
    {
        --total;
        auto it = perPeer.find(peer);
        if (it != perPeer.end() && --it.value() <= 0)
            perPeer.erase(it);
    }
};

namespace {

// The watch over one accepted connection. A child of its socket, so it lives exactly as long.
class GateConnection : public QObject {
public:
    GateConnection(
        QTcpSocket *socket, std::shared_ptr<HttpGate::Shared> shared, const QHostAddress &peer);
    ~GateConnection() override { m_shared->release(m_peer); }

    // Watches the bytes before the HTTP server reads them...
    void watchBefore();
    // ...and notes what it left unread.
    void watchAfter();

private:
    enum class Wait { Request, Body, Idle, Closing };

    void onBytes();
    void onTimeout();
    void refuse(const QHttpServerResponse &response);
    void handOver();
    void setWait(Wait wait, bool restart);
    void shutDownWhenWritten();
    const GateLimits &limits() const { return m_shared->limits; }

    QTcpSocket *m_socket;
    std::shared_ptr<HttpGate::Shared> m_shared;
    QHostAddress m_peer;
    RequestFraming m_framing;
    std::function<QHttpServerResponse()> m_tooLarge;
    QTimer m_timer;
    Wait m_wait = Wait::Request;
    qint64 m_seenUnread = 0; // unread bytes at the end of the socket's buffer already looked at
    int m_blankBytes = 0;
    qint64 m_written = 0; // answer bytes written since the timer last started
    qint64 m_dropped = 0;
    bool m_watching = true;
    bool m_shutDown = false;
};

GateConnection::GateConnection(
    QTcpSocket *socket, std::shared_ptr<HttpGate::Shared> shared, const QHostAddress &peer)
    : QObject(socket)
    , m_socket(socket)
    , m_shared(std::move(shared))
    , m_peer(peer)
    , m_framing(m_shared->limits.maxHeadBytes)
{
    ++m_shared->total;
    ++m_shared->perPeer[m_peer];
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &GateConnection::onTimeout);
    connect(m_socket, &QIODevice::bytesWritten, this, [this](qint64 count) {
        m_written += count;
        if (m_wait == Wait::Closing)
            shutDownWhenWritten();
    });
    // A head never needs more than the cap, and a bounded buffer keeps each read small.
    m_socket->setReadBufferSize(limits().maxHeadBytes + 4096);
    setWait(Wait::Request, true);
}

void GateConnection::watchBefore()
{
    connect(m_socket, &QIODevice::readyRead, this, &GateConnection::onBytes);
}

void GateConnection::watchAfter()
{
    connect(m_socket, &QIODevice::readyRead, this, [this] {
        if (m_watching)
            m_seenUnread = m_socket->bytesAvailable();
    });
}

void GateConnection::setWait(Wait wait, bool restart)
{
    if (m_wait == wait && !restart && m_timer.isActive())
        return;
    m_wait = wait;
    switch (wait) {
    case Wait::Request:
    case Wait::Body:
        m_timer.start(limits().requestTimeoutMs);
        break;
    case Wait::Idle:
        m_timer.start(limits().idleTimeoutMs);
        break;
    case Wait::Closing:
        m_timer.start(qMin(kLingerMs, limits().requestTimeoutMs));
        break;
    }
    m_written = 0;
}

void GateConnection::onBytes()
{
    if (!m_watching)
        return;
    // The HTTP server reads what it can; what it leaves is announced again later. Only the bytes
    // that arrived since the last look are new.
    const qint64 available = m_socket->bytesAvailable();
    const qint64 fresh = available - m_seenUnread;
    m_seenUnread = available;
    if (fresh <= 0)
        return;
    const QByteArray unread = m_socket->peek(available);
    const QByteArrayView data = QByteArrayView(unread).last(qMin<qint64>(fresh, unread.size()));

    const bool wasInBody = m_framing.inBody();
    qsizetype pos = 0;
    while (pos < data.size()) {
        if (!m_framing.inRequest()) {
            // Stray line ends between requests are passed over, a few of them.
            while (pos < data.size() && (data.at(pos) == '\r' || data.at(pos) == '\n')) {
                ++pos;
                if (++m_blankBytes > kMaxBlankBytes)
                    return refuse(plainError(400));
            }
            if (pos == data.size())
                break;
            m_blankBytes = 0;
        }
        const RequestFraming::Step step = m_framing.feed(data.sliced(pos));
        pos += step.consumed;
        switch (step.event) {
        case RequestFraming::Event::NeedMore:
            break;
        case RequestFraming::Event::Failed:
            return refuse(m_framing.status() == 413 && m_tooLarge ? m_tooLarge()
                                                                  : plainError(m_framing.status()));
        case RequestFraming::Event::HeadComplete: {
            if (m_framing.head().isWebSocketUpgrade())
                return handOver();
            HeadVerdict verdict = m_shared->check(m_framing.head());
            if (verdict.refusal)
                return refuse(*verdict.refusal);
            m_tooLarge = std::move(verdict.tooLarge);
            switch (m_framing.beginBody(verdict.bodyLimit)) {
            case RequestFraming::Body::TooLarge:
                return refuse(m_tooLarge ? m_tooLarge() : plainError(413));
            case RequestFraming::Body::Expected:
                // The whole of this request may now be buffered by the HTTP server.
                m_socket->setReadBufferSize(0);
                setWait(Wait::Body, true);
                break;
            case RequestFraming::Body::None:
                setWait(Wait::Idle, true);
                break;
            }
            break;
        }
        case RequestFraming::Event::MessageComplete:
            m_socket->setReadBufferSize(limits().maxHeadBytes + 4096);
            setWait(Wait::Idle, true);
            break;
        }
    }

    // A head has a deadline from its first byte; a body must keep moving.
    if (m_framing.inBody())
        setWait(Wait::Body, wasInBody);
    else if (m_framing.inRequest())
        setWait(Wait::Request, false);
}

void GateConnection::onTimeout()
{
    switch (m_wait) {
    case Wait::Request:
    case Wait::Body:
        if (m_framing.inRequest()) {
            refuse(plainError(408));
            return;
        }
        [[fallthrough]];
    case Wait::Idle:
        // An answer still going out keeps the connection while the client takes it.
        if (m_socket->bytesToWrite() > 0 && m_written > 0) {
            setWait(Wait::Idle, true);
            return;
        }
        m_watching = false;
        if (m_socket->bytesToWrite() > 0)
            m_socket->abort();
        else
            m_socket->disconnectFromHost();
        return;
    case Wait::Closing:
        m_socket->abort();
        return;
    }
}

void GateConnection::refuse(const QHttpServerResponse &response)
{
    m_watching = false;
    // Nothing more reaches the HTTP server; what is unread is dropped.
    QObject::disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
    connect(m_socket, &QAbstractSocket::disconnected, m_socket, &QObject::deleteLater);
    if (m_socket->isTransactionStarted())
        m_socket->rollbackTransaction();
    m_socket->setReadBufferSize(64 * 1024);
    m_socket->skip(m_socket->bytesAvailable());
    connect(m_socket, &QIODevice::readyRead, this, [this] {
        m_dropped += m_socket->skip(m_socket->bytesAvailable());
        if (m_dropped > kLingerBytes)
            m_socket->abort();
    });
    qCDebug(lcServer).noquote() << "Refused a request early with" << int(response.statusCode());
    m_socket->write(serialize(response));
    setWait(Wait::Closing, true);
    shutDownWhenWritten();
}

void GateConnection::shutDownWhenWritten()
{
    if (m_shutDown || m_socket->bytesToWrite() > 0 || m_socket->socketDescriptor() < 0)
        return;
    // The end of the answer; the client's remaining bytes are still read and dropped.
    m_shutDown = true;
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

void GateConnection::handOver()
{
    // A WebSocket lives by its own heartbeats from here on.
    m_watching = false;
    m_timer.stop();
    QObject::disconnect(m_socket, &QIODevice::readyRead, this, nullptr);
    m_socket->setReadBufferSize(0);
}

} // namespace

HttpGate::HttpGate(GateLimits limits, HeadCheck check, QObject *parent)
    : QTcpServer(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->limits = limits;
    m_shared->check = std::move(check);
    // Out of descriptors, accepting pauses: try again shortly rather than never.
    connect(this, &QTcpServer::acceptError, this,
        [this] { QTimer::singleShot(100, this, [this] { resumeAccepting(); }); });
}

HttpGate::~HttpGate() = default;

int HttpGate::connectionCount() const
{
    return m_shared->total;
}

void HttpGate::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    const QHostAddress peer = clientKey(socket->peerAddress());
    const GateLimits &limits = m_shared->limits;
    if (m_shared->total >= limits.maxConnections
        || m_shared->perPeer.value(peer) >= limits.maxConnectionsPerPeer) {
        qCDebug(lcServer) << "Closed a connection beyond the caps";
        socket->abort();
        delete socket;
        return;
    }
    auto *connection = new GateConnection(socket, m_shared, peer);
    connection->watchBefore();
    addPendingConnection(socket);
    connection->watchAfter();
}

qint64 HttpGate::raiseFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY
        ? kFileLimitCeiling
        : qMin<rlim_t>(limit.rlim_max, kFileLimitCeiling);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? qint64(kFileLimitCeiling) : qint64(limit.rlim_cur);
}

} // namespace lykoro::server
