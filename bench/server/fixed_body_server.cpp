/*
 * Runs an HttpFrontend on a thread of its own that answers every request with m_body. The
 * constructor builds it there and waits until done, and setBody and the destructor hand their work
 * to that thread the same way.
 */
#include "fixed_body_server.h"

#include "http_frontend.h"
#include "http_util.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QTcpServer>
#include <QThread>

namespace benchserver {

FixedBodyServer::FixedBodyServer()
    : m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("bench-fixed-body"));
    m_thread->start();
    // A bare QObject moved to m_thread makes the lambda run on that thread; it serves only as the
    // target, so the lambda deletes it first.
    auto *context = new QObject;
    context->moveToThread(m_thread);
    QMetaObject::invokeMethod(
        context,
        [this, context] {
            delete context;
            m_http = new lykoro::server::HttpFrontend([this](const QHttpServerRequest &) {
                return lykoro::server::jsonResponse(m_body, 200);
            });
            auto *tcp = new QTcpServer(m_http);
            // When listening fails, m_url stays invalid, so isRunning() returns false.
            if (!tcp->listen(QHostAddress::LocalHost, 0))
                return;
            m_http->bind(tcp);
            // Port 0 in listen() let the system pick a free port; this reads it back.
            m_url = QUrl(QStringLiteral("http://127.0.0.1:%1/fixed").arg(tcp->serverPort()));
        },
        Qt::BlockingQueuedConnection);
}

FixedBodyServer::~FixedBodyServer()
{
    if (m_http) {
        auto *http = m_http;
        // The frontend is deleted on its own thread, and before quit().
        QMetaObject::invokeMethod(
            http, [http] { delete http; }, Qt::BlockingQueuedConnection);
    }
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void FixedBodyServer::setBody(const QByteArray &body)
{
    if (!m_http)
        return;
    // Setting m_body on m_thread means it never races the handler that reads it there.
    QMetaObject::invokeMethod(
        m_http, [this, body] { m_body = body; }, Qt::BlockingQueuedConnection);
}

} // namespace benchserver
