#pragma once

#include "server_options.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace lykoro::server {

class EmbeddedServer;
class InstanceLock;

// The one local server of a data folder, whichever process runs it. The first process to start
// on a folder takes its lock and runs the embedded server; a later one finds the lock held by a
// live process and uses that server's address instead of opening the same database a second
// time (the live feeds would not hear each other's writes). While it uses another's server it
// keeps trying the lock, and when the owner is gone it starts the server itself on the same
// port, so that every address handed out stays valid.
class SharedServer : public QObject {
    Q_OBJECT
public:
    enum class Role { Stopped, Owner, Guest, Failed };
    Q_ENUM(Role)

    explicit SharedServer(ServerOptions options, QObject *parent = nullptr);
    ~SharedServer() override; // stops an owned server, then releases the folder

    // Runs or finds the folder's server. False with a reason when neither works.
    bool start(QString *errorText = nullptr);
    // Starts stopping an owned server on its thread without waiting (see EmbeddedServer); the
    // folder stays locked until stop(), which waits for it.
    void beginStop();
    void stop();

    Role role() const { return m_role; }
    bool ownsServer() const { return m_role == Role::Owner; }
    QUrl baseUrl() const { return m_baseUrl; }
    QString publishableKey() const { return m_publishableKey; }
    QString dataDir() const { return m_options.dataDir; }
    EmbeddedServer *embedded() const { return m_server.get(); }

    // How often a guest tries the lock (default one second).
    void setTakeOverInterval(int milliseconds);
    int takeOverInterval() const { return m_takeOver.interval(); }
    // How long start() waits for an owner that holds the lock but has not yet recorded where its
    // server listens (default five seconds).
    void setAddressWait(int milliseconds) { m_addressWaitMs = milliseconds; }

    // A guest tries to become the owner now; true when it owns the server afterwards.
    bool tryTakeOver();

Q_SIGNALS:
    // A guest has started the server itself, on the address it used before.
    void tookOver();
    // A guest could not take over (e.g. another program holds the port); it stops trying.
    void failed(const QString &errorText);
    // A one-time code was issued by the server this process runs.
    void codeIssued(const QString &email, const QString &code);

private:
    bool startOwned(quint16 port, QString *errorText);

    ServerOptions m_options;
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<EmbeddedServer> m_server;
    QTimer m_takeOver;
    int m_addressWaitMs = 5000;
    Role m_role = Role::Stopped;
    QUrl m_baseUrl;
    QString m_publishableKey;
};

} // namespace lykoro::server
