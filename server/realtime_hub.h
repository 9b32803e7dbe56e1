#pragma once

#include "change_bus.h"
#include "realtime_delivery.h"
#include "realtime_frame.h"
#include "server_context.h"

#include <QHash>
#include <QObject>
#include <map>
#include <memory>

class QTimer;
class QWebSocket;

namespace lykoro::server {

// The Phoenix channel endpoint at /realtime/v1/websocket: heartbeats, joins with
// postgres_changes bindings, change delivery from the ChangeBus, token updates, leaves.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    RealtimeHub(ServerContext &context, QObject *parent = nullptr);
    ~RealtimeHub() override;

    // Takes ownership of an upgraded socket whose request path is /realtime/v1/websocket.
    // A socket without the publishable key as ?apikey= (or x-api-key header), or asking for an
    // unknown vsn, is closed with a policy-violation close frame.
    void accept(QWebSocket *socket);

    // Open sockets (for diagnostics and tests).
    int connectionCount() const { return int(m_connections.size()); }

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
    };

    void connectChangeBus();
    void onText(Connection &connection, const QString &text);
    void onJoin(Connection &connection, const PhoenixMessage &message);
    void onLeave(Connection &connection, const PhoenixMessage &message);
    void onAccessToken(Connection &connection, const PhoenixMessage &message);
    void onCommitted(const RowChange &change);
    void checkTokens();

    void send(Connection &connection, const PhoenixMessage &message);
    void reply(Connection &connection, const PhoenixMessage &request, const QString &status,
        const QJsonObject &response);
    void pushSystem(Connection &connection, const Channel &channel, const QString &extension,
        const QString &status, const QString &text);
    void closeChannel(Connection &connection, const QString &topic);
    QString refusalReason(const QString &token) const;

    ServerContext &m_context;
    QHash<QString, FeedTable> m_published; // tables whose changes are fed, by name
    std::map<QWebSocket *, std::unique_ptr<Connection>> m_connections;
    QTimer *m_tokenTimer = nullptr;
    bool m_busConnected = false;
};

} // namespace lykoro::server
