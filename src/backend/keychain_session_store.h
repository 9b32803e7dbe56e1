#pragma once

#include "session_store.h"

namespace lykoro {

// Keeps values in the desktop's secret service, one entry per key under `service`.
class KeychainSessionStore : public SessionStore {
public:
    explicit KeychainSessionStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Whether a secret service answers on the session bus; asks without blocking.
    static QCoro::Task<bool> serviceRunning();

private:
    QString m_service;
};

} // namespace lykoro
