#include "http_frontend.h"

#include "http_util.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>

namespace lykoro::server {

HttpFrontend::HttpFrontend(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_handler(std::move(handler))
{
}

bool HttpFrontend::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A WebSocket upgrade is taken by answering "handled" without writing anything: Qt then
    // completes the handshake and hands the socket over through newWebSocketConnection().
    if (request.value(QByteArrayLiteral("upgrade"))
            .compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive)
        == 0)
        return true;
    QHttpServerResponse response = [&] {
        try {
            return m_handler(request);
        } catch (const std::exception &e) {
            // Nothing a client sends may stop the server: an unexpected failure is a 500.
            return jsonResponse(
                QJsonObject{{QStringLiteral("message"), QStringLiteral("internal server error")}},
                500);
        }
    }();
    response.addHeader("Access-Control-Allow-Origin", "*");
    response.addHeader("Access-Control-Expose-Headers", "Content-Range, X-Supabase-Api-Version");
    response.write(makeResponder(request, socket));
    return true;
}

void HttpFrontend::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    jsonResponse(QJsonObject{{QStringLiteral("message"),
                     QStringLiteral("no Route matched with those values")}},
        404)
        .write(makeResponder(request, socket));
}

} // namespace lykoro::server
