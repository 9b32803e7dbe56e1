#pragma once

#include <QLockFile>
#include <QString>
#include <QUrl>
#include <optional>

namespace lykoro::server {

// Where the server of a data folder listens, as its owner wrote it down.
struct ServerAddress {
    qint64 pid = 0; // the owner's process
    QUrl baseUrl;
    QString publishableKey;
};

// The lock that makes one process the owner of a data folder's server. The lock file
// (server.lock) holds the owner's process id, so a lock left by a process that is gone is
// taken over; beside it, server.json records where the owner's server listens. The record holds
// nothing secret beyond what the folder already holds (the publishable key is a file there).
class InstanceLock {
public:
    explicit InstanceLock(const QString &dataDir);
    ~InstanceLock(); // removes the record and releases the lock when held

    // Takes the lock without waiting. False when a live process holds it (or the folder cannot
    // hold a lock file: error() says why then).
    bool tryLock();
    // Removes a lock file that names no holder (cut short, or not written by a lock) unless a
    // process still holds it open; a holder that is still writing it keeps it. True when removed.
    bool clearUnreadableLock();
    void unlock();
    bool isLocked() const { return m_lock.isLocked(); }
    QString error() const { return m_error; }

    // Records the address of the owner's server; only while the lock is held.
    bool writeAddress(const QUrl &baseUrl, const QString &publishableKey);
    // The address recorded by the process that holds the lock now; none when the lock is free,
    // or its holder has not recorded an address yet (or the record is left from an earlier one).
    std::optional<ServerAddress> readAddress() const;

    // The port the folder's server listened on last (0: none recorded), kept in server.port
    // after the lock is released.
    quint16 rememberedPort() const;
    bool rememberPort(quint16 port);

    QString lockPath() const;
    QString addressPath() const;

private:
    QString m_dataDir;
    QLockFile m_lock;
    QString m_error;
};

} // namespace lykoro::server
