#include "app_root.h"
#include "auth_service.h"
#include "client_test_util.h"
#include "profile_service.h"
#include "window_placement.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

// What the view tests may do to the backend behind the screens: a real local server, one
// client and the root, as in the application.
class TestBackend : public QObject {
    Q_OBJECT

public:
    bool start()
    {
        if (!m_server.isRunning())
            return false;
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        m_root = std::make_unique<AppRoot>(*m_client);
        return true;
    }
    void stop()
    {
        m_root.reset();
        m_client.reset();
    }

    Q_INVOKABLE QString freshEmail(const QString &prefix)
    {
        return QStringLiteral("%1.%2@example.com").arg(prefix).arg(++m_counter);
    }
    Q_INVOKABLE QString latestCode(const QString &email) const
    {
        return m_server.latestCode(email);
    }
    Q_INVOKABLE bool isLoggedIn() { return AppRoot::lookup<AuthService>().isLoggedIn(); }
    Q_INVOKABLE QString signIn(const QString &email)
    {
        AuthService &auth = AppRoot::lookup<AuthService>();
        await(auth.requestOtp(email));
        await(auth.verifyOtp(email, m_server.latestCode(email)));
        return email;
    }
    Q_INVOKABLE void signOut()
    {
        AuthService &auth = AppRoot::lookup<AuthService>();
        if (auth.isLoggedIn())
            await(auth.signOut());
    }
    Q_INVOKABLE void claimName(const QString &name)
    {
        await(AppRoot::lookup<ProfileService>().claim(name));
    }
    Q_INVOKABLE QString username() { return AppRoot::lookup<ProfileService>().username(); }
    Q_INVOKABLE QString profileStatus()
    {
        switch (AppRoot::lookup<ProfileService>().status()) {
        case ProfileService::ProfileStatus::unknown:
            return QStringLiteral("unknown");
        case ProfileService::ProfileStatus::loading:
            return QStringLiteral("loading");
        case ProfileService::ProfileStatus::ready:
            return QStringLiteral("ready");
        }
        return {};
    }
    // Another user claims `name`, straight through the server.
    Q_INVOKABLE bool someoneElseClaims(const QString &name)
    {
        const QJsonObject session = m_server.signIn(freshEmail(QStringLiteral("other")));
        const QString id = session.value(QStringLiteral("user"))
                               .toObject()
                               .value(QStringLiteral("id"))
                               .toString();
        Headers headers
            = m_server.headers(session.value(QStringLiteral("access_token")).toString());
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        const QJsonObject row{{QStringLiteral("id"), id}, {QStringLiteral("username"), name}};
        return m_server
                   .send("POST", QStringLiteral("/rest/v1/profiles"), QJsonDocument(row).toJson(),
                       headers)
                   .status
            == 201;
    }

private:
    TestServer m_server;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<AppRoot> m_root;
    int m_counter = 0;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    // The server and the client need the application object, which exists from here on.
    void applicationAvailable()
    {
        // The main window keeps its geometry in the user's configuration: not from tests,
        // which start from a first run.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(WindowPlacement::defaultStateFile());
        m_backend = std::make_unique<TestBackend>();
        if (!m_backend->start())
            qFatal("the local server did not start");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/"));
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), m_backend.get());
    }
    void cleanupTestCase()
    {
        if (m_backend)
            m_backend->stop();
        m_backend.reset();
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

QUICK_TEST_MAIN_WITH_SETUP(screens_views, Setup)
#include "tst_views.moc"
