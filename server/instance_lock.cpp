#include "instance_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace lykoro::server {

namespace {
const QString kLockName = QStringLiteral("server.lock");
const QString kAddressName = QStringLiteral("server.json");
const QString kPortName = QStringLiteral("server.port");
} // namespace

InstanceLock::InstanceLock(const QString &dataDir)
    : m_dataDir(dataDir)
    , m_lock(QDir(dataDir).filePath(kLockName))
{
    // Only a dead holder makes the lock stale: an owner may run for weeks.
    m_lock.setStaleLockTime(0);
}

InstanceLock::~InstanceLock()
{
    unlock();
}

QString InstanceLock::lockPath() const
{
    return QDir(m_dataDir).filePath(kLockName);
}

QString InstanceLock::addressPath() const
{
    return QDir(m_dataDir).filePath(kAddressName);
}

bool InstanceLock::tryLock()
{
    m_error.clear();
    if (m_lock.isLocked())
        return true;
    if (m_lock.tryLock(0))
        return true;
    switch (m_lock.error()) {
    case QLockFile::LockFailedError:
        break; // held by a live process
    case QLockFile::PermissionError:
        m_error = QStringLiteral("no permission to create the lock file %1")
                      .arg(QDir::toNativeSeparators(lockPath()));
        break;
    default:
        m_error = QStringLiteral("cannot create the lock file %1")
                      .arg(QDir::toNativeSeparators(lockPath()));
        break;
    }
    return false;
}

bool InstanceLock::clearUnreadableLock()
{
    qint64 holder = 0;
    QString hostName;
    QString appName;
    if (m_lock.isLocked() || !QFile::exists(lockPath())
        || (m_lock.getLockInfo(&holder, &hostName, &appName) && holder > 0))
        return false;
    return m_lock.removeStaleLockFile();
}

void InstanceLock::unlock()
{
    if (!m_lock.isLocked())
        return;
    // The record first: whoever sees the lock free must not find an address that is gone.
    QFile::remove(addressPath());
    m_lock.unlock();
}

bool InstanceLock::writeAddress(const QUrl &baseUrl, const QString &publishableKey)
{
    if (!m_lock.isLocked()) {
        m_error = QStringLiteral("the data folder is not locked");
        return false;
    }
    const QJsonObject record{{QStringLiteral("pid"), QCoreApplication::applicationPid()},
        {QStringLiteral("url"), baseUrl.toString()},
        {QStringLiteral("publishable_key"), publishableKey}};
    QSaveFile file(addressPath());
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(record).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        m_error = QStringLiteral("cannot write %1: %2")
                      .arg(QDir::toNativeSeparators(addressPath()), file.errorString());
        return false;
    }
    QFile::setPermissions(addressPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

quint16 InstanceLock::rememberedPort() const
{
    QFile file(QDir(m_dataDir).filePath(kPortName));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const uint port = file.read(16).trimmed().toUInt(&ok);
    return ok && port <= 65535 ? quint16(port) : 0;
}

bool InstanceLock::rememberPort(quint16 port)
{
    QSaveFile file(QDir(m_dataDir).filePath(kPortName));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(port) + '\n') >= 0
        && file.commit();
}

std::optional<ServerAddress> InstanceLock::readAddress() const
{
    qint64 holder = 0;
    QString hostName;
    QString appName;
    if (!m_lock.getLockInfo(&holder, &hostName, &appName) || holder <= 0)
        return std::nullopt;
    QFile file(addressPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    ServerAddress address;
    address.pid = record.value(QStringLiteral("pid")).toInteger();
    address.baseUrl = QUrl(record.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    address.publishableKey = record.value(QStringLiteral("publishable_key")).toString();
    const bool usable = address.baseUrl.isValid()
        && address.baseUrl.scheme() == QLatin1String("http") && address.baseUrl.port() > 0
        && !address.publishableKey.isEmpty();
    if (address.pid != holder || !usable)
        return std::nullopt;
    return address;
}

} // namespace lykoro::server
