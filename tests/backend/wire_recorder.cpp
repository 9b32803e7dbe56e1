/*
 * Relays each accepted local connection to the upstream host over a second socket, copying the
 * client's bytes into a per-connection buffer from which complete HTTP requests are parsed into
 * the request list. For every client, onNewConnection creates an upstream socket parented to that
 * client. It queues client bytes in a shared pending array until the upstream socket connects, and
 * pipes upstream answers straight back. Each client read first asks mustCut whether the request
 * now at the buffer head must be dropped. If so, both sockets are aborted and the cut count rises;
 * otherwise parse consumes finished requests before the chunk is forwarded.
 */
#include "wire_recorder.h"

#include <QTcpSocket>

namespace lykoro::test {

// Scans in header order, so with a repeated name the first one wins. An absent name yields an
// empty array, which looks the same as a header sent with an empty value.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

WireRecorder::WireRecorder(QUrl upstream, QObject *parent)
    : QObject(parent)
    , m_upstream(std::move(upstream))
{
    // Port 0 lets the system pick a free loopback port, and baseUrl reads the chosen port back
    // through serverPort.
    m_listener.listen(QHostAddress::LocalHost, 0);
    connect(&m_listener, &QTcpServer::newConnection, this, &WireRecorder::onNewConnection);
}

QUrl WireRecorder::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_listener.serverPort());
    return url;
}

QList<RecordedRequest> WireRecorder::requestsTo(const QString &path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : m_requests) {
        // Compares against path(), which drops everything from the first '?'. So a request to
        // /rest/v1/posts?select=* matches "/rest/v1/posts"; the match is exact and case-sensitive,
        // and results keep arrival order.
        if (request.path() == path.toUtf8())
            found << request;
    }
    return found;
}

void WireRecorder::onNewConnection()
{
    while (QTcpSocket *client = m_listener.nextPendingConnection()) {
        // Parenting the upstream socket to the client means that deleting the client, through
        // deleteLater in its disconnected handler, also destroys the relay socket.
        auto *server = new QTcpSocket(client);
        // Shared by the lambdas below: connecting is asynchronous, so client bytes that arrive
        // before connected fires collect here and are flushed in one write.
        auto pending = std::make_shared<QByteArray>();
        server->connectToHost(m_upstream.host(), static_cast<quint16>(m_upstream.port()));
        connect(server, &QTcpSocket::connected, client, [server, pending] {
            server->write(*pending);
            pending->clear();
        });
        // Every chunk is appended to the parse buffer first, so the cut check and the parser see
        // the whole request so far, even when the request line arrives split across reads.
        connect(client, &QTcpSocket::readyRead, this, [this, client, server, pending] {
            const QByteArray data = client->readAll();
            m_buffers[client] += data;
            // Runs before the chunk is forwarded, so once a cut request's line is complete, the
            // connection is aborted before that chunk goes upstream.
            if (mustCut(m_buffers[client])) {
                ++m_cutCount;
                m_buffers.remove(client);
                server->abort();
                client->abort();
                return;
            }
            // Parsing only records; the raw chunk is forwarded unchanged, so the server sees
            // exactly the bytes the client sent.
            parse(client);
            if (server->state() == QAbstractSocket::ConnectedState)
                server->write(data);
            else
                *pending += data;
        });
        connect(server, &QTcpSocket::readyRead, client,
            [client, server] { client->write(server->readAll()); });
        // disconnectFromHost lets bytes already written to the client flush before it closes, so
        // an answer that ends with the upstream closing still reaches the client whole.
        connect(
            server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(
            server, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
        // Uses this as context, so the handler stops if the recorder goes first. Removing the
        // buffer keeps m_buffers from holding a key for a deleted socket.
        connect(client, &QTcpSocket::disconnected, this, [this, client, server] {
            server->disconnectFromHost();
            m_buffers.remove(client);
            client->deleteLater();
        });
    }
}

// The buffer starts with the request now arriving (earlier ones were parsed off it).
bool WireRecorder::mustCut(const QByteArray &buffer) const
{
    if (!m_cut)
        return false;
    // Only the first line counts; with no CRLF yet, the verdict waits for more data. For 'GET
    // /rest/v1/posts?x=1 HTTP/1.1', word 1 is '/rest/v1/posts?x=1', which is what m_cut receives.
    const qsizetype lineEnd = buffer.indexOf("\r\n");
    if (lineEnd < 0)
        return false;
    const QList<QByteArray> words = buffer.left(lineEnd).split(' ');
    return words.size() >= 2 && m_cut(words.at(1));
}

void WireRecorder::parse(QTcpSocket *client)
{
    // Loops because one chunk may hold several pipelined requests. Each pass needs the blank line
    // ending the headers and then the body bytes; otherwise it returns and leaves the partial
    // request in place.
    QByteArray &buffer = m_buffers[client];
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting on '\n' and trimming each line strips the '\r', so every header line parses
        // cleanly.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // colon <= 0 skips lines with no colon and lines with nothing before it.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            // Without a Content-Length header the length stays 0, so the request ends at the blank
            // line.
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // Example: headers ending at index 100 with Content-Length 20 need 124 bytes. With fewer,
        // the whole request is parsed again from scratch on the next chunk.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // Removing the consumed bytes keeps the rule mustCut relies on: the buffer always starts
        // at the request now arriving.
        buffer.remove(0, end + 4 + length);
        m_requests.append(request);
    }
}

} // namespace lykoro::test
