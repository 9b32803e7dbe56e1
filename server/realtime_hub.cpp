#include "realtime_hub.h"

#include <QWebSocket>

namespace lykoro::server {

RealtimeHub::RealtimeHub(ServerContext &context, QObject *parent) : QObject(parent), m_context(context) { }
RealtimeHub::~RealtimeHub() = default;

void RealtimeHub::accept(QWebSocket *socket)
{
    socket->close();
    socket->deleteLater();
}

} // namespace lykoro::server
