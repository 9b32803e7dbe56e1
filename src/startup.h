#pragma once

#include "settings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

class QQmlApplicationEngine;

namespace lykoro {

class AppRoot;
class SupabaseClient;

namespace server {
class SharedServer;
}

// Start-up after the platform binding and the time-zone check: the backend (the configured one,
// or the local server started in-process when none is configured), the backend client with any
// stored session, the root with its shared services, and the root view. Owns all of them for
// the run and tears them down in reverse order.
class Startup : public QObject {
    Q_OBJECT

public:
    explicit Startup(DeploymentSettings settings, QObject *parent = nullptr);
    ~Startup() override;

    // Runs the steps in order; false when one fails (errorText() says why). The root view is
    // shown only when everything before it succeeded.
    QCoro::Task<bool> run();
    QString errorText() const { return m_error; }

    // The local server's data folder when no backend is configured.
    static QString defaultLocalDataDir();

    QQmlApplicationEngine *engine() const { return m_engine.get(); }

private:
    bool startLocalServer();

    DeploymentSettings m_settings;
    QString m_error;
    std::unique_ptr<server::SharedServer> m_server;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<AppRoot> m_root;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

} // namespace lykoro
