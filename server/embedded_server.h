#pragma once

#include "server_options.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QThread;

namespace lykoro::server {

class LocalServer;

// A LocalServer on a thread of its own with its own event loop, for the application (when no
// backend is configured) and for tests. start() and stop() are called from the owning thread;
// start() waits until the listener is up (only used at start-up and in tests).
class EmbeddedServer : public QObject {
    Q_OBJECT
public:
    explicit EmbeddedServer(ServerOptions options, QObject *parent = nullptr);
    ~EmbeddedServer() override; // stops the server and joins its thread

    bool start(QString *errorText = nullptr);
    // Asks the server's thread to close the listener, the connections and the database, without
    // waiting; stop() then only waits for it. Lets the caller tear down other things meanwhile.
    void beginStop();
    void stop();
    bool isRunning() const { return m_server != nullptr; }

    QUrl baseUrl() const { return m_baseUrl; }
    QString publishableKey() const { return m_publishableKey; }
    const ServerOptions &options() const { return m_options; }

    // Runs `job` on the server's thread with the running server and waits for it to finish.
    // Does nothing when the server is not running.
    void runOnServerThread(const std::function<void(LocalServer &)> &job);

    // Test hook: moves the server's clock forward (see LocalServer::advanceClock).
    void advanceClock(qint64 seconds);

Q_SIGNALS:
    // Delivered on the owning thread.
    void codeIssued(const QString &email, const QString &code);

private:
    ServerOptions m_options;
    QThread *m_thread = nullptr;
    LocalServer *m_server = nullptr; // lives on m_thread
    QUrl m_baseUrl;
    QString m_publishableKey;
};

} // namespace lykoro::server
