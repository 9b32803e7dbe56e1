#pragma once

#include "server_context.h"

#include <QObject>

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
    void accept(QWebSocket *socket);

private:
    ServerContext &m_context;
};

} // namespace lykoro::server
