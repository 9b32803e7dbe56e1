#include "startup.h"

#include "embedded_server.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "session_store.h"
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
    // Views first, then the services, the client and last the server they talk to.
    m_engine.reset();
    m_services.reset();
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
    m_server = std::make_unique<server::EmbeddedServer>(options);
    connect(m_server.get(), &server::EmbeddedServer::codeIssued, this,
        [](const QString &email, const QString &code) {
            printLine(QStringLiteral("Lykoro: sign-in code for %1: %2").arg(email, code));
        });
    QString why;
    if (!m_server->start(&why)) {
        m_error = QStringLiteral("the local server could not start: %1").arg(why);
        return false;
    }
    m_settings.backendUrl = m_server->baseUrl();
    m_settings.publishableKey = m_server->publishableKey();
    printLine(
        QStringLiteral("Lykoro: no backend is configured, so Lykoro runs its own local server "
                       "at %1 (data in %2).\nLykoro: sign-in codes appear on this terminal.")
            .arg(m_server->baseUrl().toString(), QDir::toNativeSeparators(options.dataDir)));
    return true;
}

QCoro::Task<bool> Startup::run()
{
    if (!m_settings.hasBackend() && !startLocalServer())
        co_return false;

    // The backend client, with any stored session set as the initial one before the first
    // screen. The refresh it may start afterwards is not waited for.
    m_client = std::make_unique<SupabaseClient>(
        BackendSettings{m_settings.backendUrl, m_settings.publishableKey}, makeSessionStore());
    co_await m_client->initialize();

    m_services = std::make_unique<ServiceRegistry>();
    wireServices(*m_services, *m_client);

    // Controllers made by this engine find the services through it.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_services->attachTo(m_engine.get());
    m_engine->addImportPath(QStringLiteral(":/"));
    m_engine->load(m_rootView);
    if (m_engine->rootObjects().isEmpty()) {
        m_error = QStringLiteral("the main window could not be created");
        co_return false;
    }
    co_return true;
}

} // namespace lykoro
