#pragma once

#include "session_store.h"

#include <QDBusConnection>

namespace lykoro {

// Keeps values in the desktop's secret service, one entry per key under `service`.
class KeychainSessionStore : public SessionStore {
public:
    explicit KeychainSessionStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Whether a secret service runs on the bus, or would be started by it on first use; false
    // without a bus. Asks without blocking.
    static QCoro::Task<bool> serviceRunning(QDBusConnection bus = QDBusConnection::sessionBus());

private:
    QString m_service;
};

} // namespace lykoro
