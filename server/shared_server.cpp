/*
 * Lets several processes share one local server per data folder. The process that takes the
 * folder's instance lock becomes Owner: startOwned starts an EmbeddedServer and records its
 * address and key in the lock. The others become Guest, reading that record, and a timer calls
 * tryTakeOver to take the lock and the same port once the owner lets go. m_role, m_lock, m_baseUrl
 * and m_publishableKey are the state these methods share; the address and key are set for both
 * roles, and stop takes everything down, server before lock.
 */
#include "shared_server.h"

#include "embedded_server.h"
#include "instance_lock.h"
#include "key_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace lykoro::server {

SharedServer::SharedServer(ServerOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // The timer is started only on becoming a guest; setTakeOverInterval changes this one-second
    // default.
    m_takeOver.setInterval(1000);
    connect(&m_takeOver, &QTimer::timeout, this, [this] { tryTakeOver(); });
}

SharedServer::~SharedServer()
{
    stop();
}

void SharedServer::setTakeOverInterval(int milliseconds)
{
    m_takeOver.setInterval(milliseconds);
}

bool SharedServer::start(QString *errorText)
{
    // stop sets Stopped, so Failed is assigned after it; the other order would leave the role
    // Stopped.
    const auto fail = [&](const QString &reason) {
        stop();
        m_role = Role::Failed;
        if (errorText)
            *errorText = reason;
        return false;
    };
    // Stopped and Failed may start again; only a running role is refused.
    if (m_role == Role::Owner || m_role == Role::Guest)
        return fail(QStringLiteral("the server is already running"));
    if (m_options.dataDir.isEmpty())
        return fail(QStringLiteral("no data folder given"));

    // The lock file lives in the folder, so the folder comes first.
    QString folderError;
    // The path is passed by pointer, so the lock below uses whatever path openDataFolder leaves in
    // m_options.dataDir.
    if (!openDataFolder(&m_options.dataDir, &folderError))
        return fail(folderError);
    m_lock = std::make_unique<InstanceLock>(m_options.dataDir);

    // The deadline bounds only the wait for an owner that holds the lock but has not yet written
    // its address; the loop tries again every 20 ms.
    const QDeadlineTimer deadline(m_addressWaitMs);
    for (;;) {
        if (m_lock->tryLock()) {
            QString why;
            const quint16 remembered
                = m_options.port == 0 && m_options.keepPort ? m_lock->rememberedPort() : 0;
            if (remembered != 0 && startOwned(remembered, &why))
                return true;
            // The remembered port is taken by another program: any free one, remembered anew.
            if (remembered != 0 && !m_lock->tryLock())
                continue;
            // Port 0 here means any free port, which startOwned then remembers when keepPort is
            // set.
            if (!startOwned(m_options.port, &why))
                return fail(why);
            return true;
        }
        if (!m_lock->error().isEmpty())
            return fail(m_lock->error());
        if (const std::optional<ServerAddress> address = m_lock->readAddress()) {
            m_baseUrl = address->baseUrl;
            m_publishableKey = address->publishableKey;
            m_role = Role::Guest;
            m_takeOver.start();
            return true;
        }
        // A lock file without a holder is cleared; otherwise the owner is between taking the
        // lock and recording its address.
        if (m_lock->clearUnreadableLock())
            continue;
        if (deadline.hasExpired())
            return fail(QStringLiteral("another Lykoro holds the data folder %1 but does not say "
                                       "where its server listens")
                            .arg(QDir::toNativeSeparators(m_options.dataDir)));
        // The thread sleeps without running its event loop during this wait.
        QThread::msleep(20);
    }
}

// On every failure the lock is released, so the lock is never left held without a listening server
// and a recorded address. errorText is written without a null check.
bool SharedServer::startOwned(quint16 port, QString *errorText)
{
    ServerOptions options = m_options;
    options.port = port;
    auto server = std::make_unique<EmbeddedServer>(options);
    connect(server.get(), &EmbeddedServer::codeIssued, this, &SharedServer::codeIssued);
    QString why;
    if (!server->start(&why)) {
        m_lock->unlock();
        *errorText = why;
        return false;
    }
    // The address is written only after the server listens, since with port 0 the real port is
    // known only then.
    if (!m_lock->writeAddress(server->baseUrl(), server->publishableKey())) {
        *errorText = m_lock->error();
        server->stop();
        m_lock->unlock();
        return false;
    }
    if (m_options.keepPort && m_options.port == 0)
        m_lock->rememberPort(quint16(server->baseUrl().port()));
    // m_server is set only once every step has worked, so a failed attempt leaves no server
    // behind.
    m_server = std::move(server);
    m_baseUrl = m_server->baseUrl();
    m_publishableKey = m_server->publishableKey();
    m_role = Role::Owner;
    return true;
}

// Returns true when already the owner. While a guest whose lock reports an error, polling stops,
// the role becomes Failed and failed is emitted; a lock that is merely still held just returns
// false.
bool SharedServer::tryTakeOver()
{
    if (m_role == Role::Owner)
        return true;
    if (m_role != Role::Guest || !m_lock->tryLock()) {
        if (m_role == Role::Guest && !m_lock->error().isEmpty()) {
            m_takeOver.stop();
            m_role = Role::Failed;
            Q_EMIT failed(m_lock->error());
        }
        return false;
    }
    m_takeOver.stop();
    // The same port, so that the clients' base address stays valid.
    const quint16 port = quint16(m_baseUrl.port());
    QString why;
    // startOwned has already released the lock, and the timer is stopped, so a failure here ends
    // the takeover attempts for good.
    if (!startOwned(port, &why)) {
        m_role = Role::Failed;
        Q_EMIT failed(QStringLiteral("the local server that another Lykoro ran has stopped, and "
                                     "this one cannot take over its port %1: %2")
                          .arg(port)
                          .arg(why));
        return false;
    }
    Q_EMIT tookOver();
    return true;
}

// Only stops polling and asks the server to begin stopping; the lock, address and role stay until
// stop.
void SharedServer::beginStop()
{
    m_takeOver.stop();
    if (m_server)
        m_server->beginStop();
}

// Every member is checked or reset here, so stop can run in any role, and the destructor's call
// after an earlier stop finds nothing left to undo.
void SharedServer::stop()
{
    m_takeOver.stop();
    // The server stops before the lock is released: a successor binds the same port.
    if (m_server) {
        m_server->stop();
        m_server.reset();
    }
    m_lock.reset();
    m_baseUrl.clear();
    m_publishableKey.clear();
    m_role = Role::Stopped;
}

} // namespace lykoro::server
