/*
 * Drives a WebSocket connection to the realtime endpoint for tests. It encodes outgoing frames and
 * decodes incoming ones in one of two forms: five-element arrays for vsn 2.0.0, or JSON objects
 * for any other vsn. A handler set up in the constructor queues every incoming text frame. next
 * pops the queued frames one at a time, waiting when the queue is empty, and drain uses a
 * heartbeat marker to collect everything that arrived before the marker's reply.
 */
#include "realtime_test_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace lykoro::test {

namespace {
// Timeout in milliseconds for every wait here; a wait that reaches it reports failure instead of
// blocking.
constexpr int kWaitMs = 10000;
}

RealtimeTestClient::RealtimeTestClient(
    const QUrl &baseUrl, const QString &apiKey, const QString &vsn)
    : m_v2(vsn == QLatin1String("2.0.0"))
{
    QUrl url = baseUrl;
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery query;
    // A null key leaves out the apikey parameter, but an empty non-null key still sends it with an
    // empty value.
    if (!apiKey.isNull())
        query.addQueryItem(QStringLiteral("apikey"), apiKey);
    if (!vsn.isEmpty())
        query.addQueryItem(QStringLiteral("vsn"), vsn);
    url.setQuery(query);
    // Connected before open so that no frame arriving right after the handshake is missed.
    connect(&m_socket, &QWebSocket::textMessageReceived, this,
        [this](const QString &text) { m_inbox.append(text); });
    m_socket.open(url);
}

bool RealtimeTestClient::waitConnected()
{
    return QTest::qWaitFor(
        [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
}

bool RealtimeTestClient::waitDisconnected()
{
    return QTest::qWaitFor(
        [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
}

void RealtimeTestClient::sendRaw(const QString &text)
{
    m_socket.sendTextMessage(text);
}

void RealtimeTestClient::sendBinary(const QByteArray &bytes)
{
    m_socket.sendBinaryMessage(bytes);
}

void RealtimeTestClient::send(const QJsonValue &joinRef, const QString &ref, const QString &topic,
    const QString &event, const QJsonObject &payload)
{
    QJsonDocument document;
    if (m_v2) {
        // The element order must match the order next reads them in.
        document = QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload});
    } else {
        QJsonObject object{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
        // A null joinRef leaves the join_ref field out of the object.
        if (!joinRef.isNull())
            object.insert("join_ref", joinRef);
        document = QJsonDocument(object);
    }
    m_socket.sendTextMessage(QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}

std::optional<RealtimeMessage> RealtimeTestClient::next()
{
    // Times out to nullopt. The frame is removed from the inbox before validation, so a rejected
    // frame is dropped for good.
    if (m_inbox.isEmpty() && !QTest::qWaitFor([this] { return !m_inbox.isEmpty(); }, kWaitMs))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(m_inbox.takeFirst().toUtf8());
    RealtimeMessage message;
    if (m_v2) {
        const QJsonArray parts = document.array();
        if (parts.size() != 5)
            return std::nullopt;
        message
            = {parts[0], parts[1], parts[2].toString(), parts[3].toString(), parts[4].toObject()};
    } else {
        const QJsonObject object = document.object();
        // Server frames of vsn 1.0.0 carry no join_ref.
        if (object.contains("join_ref"))
            return std::nullopt;
        message = {QJsonValue::Null, object.value("ref"), object.value("topic").toString(),
            object.value("event").toString(), object.value("payload").toObject()};
    }
    return message;
}

QList<RealtimeMessage> RealtimeTestClient::drain()
{
    // Each call gets a fresh ref, such as marker-1 and then marker-2, so a late reply to an
    // earlier drain is never taken as this one.
    const QString ref = QStringLiteral("marker-%1").arg(++m_markers);
    send(QJsonValue::Null, ref, QStringLiteral("phoenix"), QStringLiteral("heartbeat"),
        QJsonObject());
    QList<RealtimeMessage> before;
    while (const std::optional<RealtimeMessage> message = next()) {
        // The heartbeat reply ends the drain and is not itself returned.
        if (message->topic == QLatin1String("phoenix") && message->ref.toString() == ref)
            return before;
        before.append(*message);
    }
    // No reply to the heartbeat: report it as a message the caller will not expect.
    before.append(
        RealtimeMessage{QJsonValue::Null, QJsonValue::Null, "phoenix", "no heartbeat reply", {}});
    return before;
}

} // namespace lykoro::test
