#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>
#include <optional>

namespace lykoro::test {

// One Phoenix message as the test client read it, whatever the frame encoding.
struct RealtimeMessage {
    QJsonValue joinRef;
    QJsonValue ref;
    QString topic;
    QString event;
    QJsonObject payload;

    QString status() const { return payload.value("status").toString(); }
    QJsonObject response() const { return payload.value("response").toObject(); }
};

// A plain WebSocket client speaking Phoenix frames of one vsn, for driving the realtime endpoint.
class RealtimeTestClient : public QObject {
    Q_OBJECT
public:
    // `vsn` empty: the parameter is left out (the server then reads 1.0.0 frames).
    RealtimeTestClient(const QUrl &baseUrl, const QString &apiKey, const QString &vsn);

    bool waitConnected();
    // True once the server has closed the socket (within a generous limit).
    bool waitDisconnected();
    QWebSocketProtocol::CloseCode closeCode() const { return m_socket.closeCode(); }
    QString closeReason() const { return m_socket.closeReason(); }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool isV2() const { return m_v2; }

    void sendRaw(const QString &text);
    void sendBinary(const QByteArray &bytes);
    void send(const QJsonValue &joinRef, const QString &ref, const QString &topic,
        const QString &event, const QJsonObject &payload);

    // The next message from the server, waiting for it (nothing when none comes in time).
    std::optional<RealtimeMessage> next();
    // Sends a heartbeat and returns every message that arrived before its reply: because the
    // server answers in order, this is everything it had sent before it read the heartbeat.
    QList<RealtimeMessage> drain();

private:
    QWebSocket m_socket;
    bool m_v2 = false;
    QList<QString> m_inbox;
    int m_markers = 0;
};

} // namespace lykoro::test
