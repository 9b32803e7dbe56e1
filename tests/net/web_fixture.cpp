#include "web_fixture.h"

#include <QLocale>

namespace lykoro::test {

WebFixture::WebFixture()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(
                socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        }
    });
}

WebFixture::~WebFixture()
{
    // Open connections go first, while the tables their signals touch still exist.
    m_held.clear();
    const auto sockets = m_server.findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
}

QUrl WebFixture::url(const QString &pathAndQuery) const
{
    return QUrl(
        QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
}

QByteArray WebFixture::httpDate(const QDateTime &instant)
{
    return QLocale::c()
        .toString(instant.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

void WebFixture::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    ReceivedRequest request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(
                lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    buffer.clear();

    received.append(request);
    const FixtureAnswer answer = handler ? handler(request) : FixtureAnswer{};
    Q_EMIT requestReceived();
    if (answer.hold)
        m_held.append({socket, answer});
    else
        write(socket, answer);
}

bool WebFixture::releaseOldest()
{
    if (m_held.isEmpty())
        return false;
    const Held held = m_held.takeFirst();
    if (held.socket)
        write(held.socket, held.answer);
    return true;
}

void WebFixture::releaseAll()
{
    while (releaseOldest()) { }
}

void WebFixture::write(QTcpSocket *socket, const FixtureAnswer &answer)
{
    if (answer.dropConnection) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " Fixture\r\n";
    bool hasDate = false;
    for (const auto &[name, value] : answer.headers) {
        out += name + ": " + value + "\r\n";
        hasDate = hasDate || name.compare("date", Qt::CaseInsensitive) == 0;
    }
    if (!hasDate)
        out += "Date: " + httpDate(QDateTime::currentDateTimeUtc()) + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += answer.body;
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace lykoro::test
