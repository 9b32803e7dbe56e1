#pragma once

#include "change_bus.h"
#include "realtime_delivery.h"
#include "realtime_frame.h"
#include "server_context.h"
#include "server_options.h"

#include <QHash>
#include <QObject>
#include <QWebSocketProtocol>
#include <map>
#include <memory>

class QTimer;
class QWebSocket;

namespace lykoro::server {

// The Phoenix channel endpoint at /realtime/v1/websocket: heartbeats, joins with
// postgres_changes bindings, change delivery from the ChangeBus, token updates, leaves.
//
// What one socket can cost the server is bounded by `RealtimeLimits`: a socket holds at most
// `maxChannels` channels, is closed when it falls more than `maxPendingBytes` behind or sends
// nothing for `idleTimeoutMs`, and each socket has one timer for the earliest expiry among its
// channels' tokens. Committed changes are delivered after the writer's request was answered.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    RealtimeHub(ServerContext &context, RealtimeLimits limits = {}, QObject *parent = nullptr);
    ~RealtimeHub() override;

    // Takes ownership of an upgraded socket whose request path is /realtime/v1/websocket.
    // A socket without the publishable key as ?apikey= (or x-api-key header), or asking for an
    // unknown vsn, is closed with a policy-violation close frame.
    void accept(QWebSocket *socket);

    // Open sockets (for diagnostics and tests); sockets being closed are not counted.
    int connectionCount() const;

    // The server's clock has moved: every socket's token expiry is timed again.
    void clockMoved();

Q_SIGNALS:
    // Committed changes are about to be delivered to the subscribers (for diagnostics and tests).
    void deliveryStarting();

private:
    struct Channel {
        QString topic;
        QJsonValue joinRef;
        QList<ChangeBinding> bindings;
        Principal principal;
        QString token;
    };
    struct Connection {
        QWebSocket *socket = nullptr;
        FrameVersion version = FrameVersion::V1;
        QHash<QString, Channel> channels; // by topic
        QTimer *idleTimer = nullptr; // children of the socket
        QTimer *expiryTimer = nullptr;
        bool closing = false; // closed by the server; nothing more is sent or read
    };

    void connectChangeBus();
    void onText(Connection &connection, const QString &text);
    void onJoin(Connection &connection, const PhoenixMessage &message);
    void onLeave(Connection &connection, const PhoenixMessage &message);
    void onAccessToken(Connection &connection, const PhoenixMessage &message);
    void onCommitted(const RowChange &change);
    void deliverPending();
    void deliver(const RowChange &change, const FeedTable &table);
    void timeExpiry(Connection &connection);
    void closeExpired(Connection &connection);
    bool isBehind(const Connection &connection) const;
    void closeBehind(Connection &connection);
    void closeSocket(
        Connection &connection, QWebSocketProtocol::CloseCode code, const QString &reason);
    Connection *connectionOf(QWebSocket *socket);
    qint64 nowSeconds() const;

    void send(Connection &connection, const PhoenixMessage &message);
    void reply(Connection &connection, const PhoenixMessage &request, const QString &status,
        const QJsonObject &response);
    void pushSystem(Connection &connection, const Channel &channel, const QString &extension,
        const QString &status, const QString &text);
    void closeChannel(Connection &connection, const QString &topic);
    QString refusalReason(const QString &token) const;

    ServerContext &m_context;
    RealtimeLimits m_limits;
    QHash<QString, FeedTable> m_published; // tables whose changes are fed, by name
    std::map<QWebSocket *, std::unique_ptr<Connection>> m_connections;
    QList<RowChange> m_pending; // committed, not yet delivered
    QTimer *m_deliveryTimer = nullptr;
    bool m_busConnected = false;
};

} // namespace lykoro::server
