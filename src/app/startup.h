#pragma once

#include "settings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QQmlApplicationEngine;

namespace lykoro {

class OutsideNetwork;
class OutsideNetworkFactory;
class ServiceRegistry;
class SupabaseClient;

namespace server {
class SharedServer;
}

// Start-up after the platform binding and the time-zone check: the backend (the configured one,
// or the local server started in-process when none is configured), the backend client with any
// stored session, the outside network, the registry of shared services (wired in
// service_wiring.cpp) attached to the QML engine, and the root view. Owns all of them for the run
// and tears them down in reverse order.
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
    // The shared services of this run; null before run() got to them.
    ServiceRegistry *services() const { return m_services.get(); }

    // The view run() shows: the application's main window unless set otherwise before run().
    void setRootView(const QUrl &view) { m_rootView = view; }

private:
    bool startLocalServer();

    DeploymentSettings m_settings;
    QString m_error;
    QUrl m_rootView{QStringLiteral("qrc:/Lykoro/LykoroApp.qml")};
    std::unique_ptr<server::SharedServer> m_server;
    std::unique_ptr<SupabaseClient> m_client;
    // The one network manager for everything that is not the backend (map services, images
    // shown by QML), and the factory that gives the QML engine managers on its cache.
    std::unique_ptr<OutsideNetwork> m_outside;
    std::unique_ptr<OutsideNetworkFactory> m_qmlNetwork;
    std::unique_ptr<ServiceRegistry> m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

} // namespace lykoro
