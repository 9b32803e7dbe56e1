#include "startup.h"

#include "logging.h"
#include "outside_network.h"
#include "outside_network_factory.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "session_store.h"
#include "shared_server.h"
#include "supabase_client.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QStandardPaths>
#include <cstdio>

namespace lykoro {

namespace {
void printLine(const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}
} // namespace

Startup::Startup(DeploymentSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

Startup::~Startup()
{
    // The server's thread closes its connections and the database while this one takes the
    // views, the services and the client down; the server is waited for last. Whatever those
    // still send on the way out fails quietly.
    if (m_server)
        m_server->beginStop();
    m_engine.reset();
    m_qmlNetwork.reset();
    m_services.reset();
    m_outside.reset();
    m_client.reset();
    m_server.reset();
}

QString Startup::defaultLocalDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/local-server");
}

bool Startup::startLocalServer()
{
    server::ServerOptions options;
    options.dataDir
        = m_settings.localDataDir.isEmpty() ? defaultLocalDataDir() : m_settings.localDataDir;
    // The codes are written here, by the application, so they read as its own lines.
    options.printCodes = false;
    // Rows hold photo addresses with the port in them: the same port from run to run.
    options.keepPort = true;
    m_server = std::make_unique<server::SharedServer>(options);
    connect(m_server.get(), &server::SharedServer::codeIssued, this,
        [](const QString &email, const QString &code) {
            printLine(QStringLiteral("Lykoro: sign-in code for %1: %2").arg(email, code));
        });
    connect(m_server.get(), &server::SharedServer::tookOver, this, [this] {
        printLine(QStringLiteral("Lykoro: the other Lykoro has closed; this one now runs the "
                                 "local server at %1.\nLykoro: sign-in codes appear on this "
                                 "terminal.")
                      .arg(m_server->baseUrl().toString()));
    });
    connect(m_server.get(), &server::SharedServer::failed, this,
        [](const QString &why) { std::fprintf(stderr, "lykoro: %s\n", qPrintable(why)); });
    QString why;
    if (!m_server->start(&why)) {
        m_error = QStringLiteral("the local server could not start: %1").arg(why);
        return false;
    }
    m_settings.backendUrl = m_server->baseUrl();
    m_settings.publishableKey = m_server->publishableKey();
    const QString folder = QDir::toNativeSeparators(m_server->dataDir());
    if (m_server->ownsServer()) {
        printLine(
            QStringLiteral("Lykoro: no backend is configured, so Lykoro runs its own local server "
                           "at %1 (data in %2).\nLykoro: sign-in codes appear on this terminal.")
                .arg(m_server->baseUrl().toString(), folder));
    } else {
        printLine(QStringLiteral(
            "Lykoro: another Lykoro already runs the local server of %1, at %2; this one uses "
            "it.\nLykoro: sign-in codes appear on the other one's terminal.")
                      .arg(folder, m_server->baseUrl().toString()));
    }
    return true;
}

QCoro::Task<bool> Startup::run()
{
    if (!m_settings.hasBackend() && !startLocalServer())
        co_return false;
    qCDebug(lcStartup).noquote() << "Backend:" << logging::withoutQuery(m_settings.backendUrl);

    // The backend client, with any stored session set as the initial one before the first
    // screen. The refresh it may start afterwards is not waited for.
    m_client = std::make_unique<SupabaseClient>(
        BackendSettings{m_settings.backendUrl, m_settings.publishableKey}, makeSessionStore());
    co_await m_client->initialize();

    m_outside = std::make_unique<OutsideNetwork>();
    m_qmlNetwork = std::make_unique<OutsideNetworkFactory>(*m_outside);

    m_services = std::make_unique<ServiceRegistry>();
    m_services->provide(*m_outside);
    m_services->provide(m_settings);
    wireServices(*m_services, *m_client);

    // Controllers made by this engine find the services through it.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_services->attachTo(m_engine.get());
    m_engine->setNetworkAccessManagerFactory(m_qmlNetwork.get());
    m_engine->addImportPath(QStringLiteral(":/"));
    m_engine->load(m_rootView);
    if (m_engine->rootObjects().isEmpty()) {
        m_error = QStringLiteral("the main window could not be created");
        co_return false;
    }
    co_return true;
}

} // namespace lykoro
