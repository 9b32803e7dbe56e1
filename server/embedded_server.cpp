#include "embedded_server.h"

#include "local_server.h"

#include <QThread>

namespace lykoro::server {

EmbeddedServer::EmbeddedServer(ServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

EmbeddedServer::~EmbeddedServer()
{
    stop();
}

bool EmbeddedServer::start(QString *errorText)
{
    if (m_server) {
        if (errorText)
            *errorText = QStringLiteral("the server is already running");
        return false;
    }
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("lykoro-server"));
    m_server = new LocalServer(m_options);
    m_server->moveToThread(m_thread);
    connect(m_server, &LocalServer::codeIssued, this, &EmbeddedServer::codeIssued,
        Qt::QueuedConnection);
    m_thread->start();

    bool ok = false;
    QString error;
    QMetaObject::invokeMethod(
        m_server,
        [&] {
            ok = m_server->start(&error);
            if (ok) {
                m_baseUrl = m_server->baseUrl();
                m_publishableKey = m_server->publishableKey();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        stop();
        if (errorText)
            *errorText = error;
        return false;
    }
    return true;
}

void EmbeddedServer::beginStop()
{
    if (!m_server)
        return;
    LocalServer *server = m_server;
    m_server = nullptr;
    // The thread ends after the server is gone; a quit() from here could end its loop first.
    QMetaObject::invokeMethod(
        server,
        [server] {
            delete server;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
}

void EmbeddedServer::stop()
{
    if (!m_thread)
        return;
    beginStop();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_baseUrl.clear();
    m_publishableKey.clear();
}

void EmbeddedServer::runOnServerThread(const std::function<void(LocalServer &)> &job)
{
    if (!m_server)
        return;
    LocalServer *server = m_server;
    QMetaObject::invokeMethod(
        server, [&job, server] { job(*server); }, Qt::BlockingQueuedConnection);
}

void EmbeddedServer::advanceClock(qint64 seconds)
{
    if (m_server)
        m_server->advanceClock(seconds);
}

} // namespace lykoro::server
