#include "auth_service.h"
#include "client_test_util.h"
#include "explore_service.h"
#include "feed_repo.h"
#include "location_helper.h"
#include "profile_service.h"
#include "service_registry.h"
#include "startup.h"
#include "web_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

// Start-up run for real against a temporary data folder: the embedded server, the client, the
// services and the main window.
class TestStartup : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_scratch;

    static DeploymentSettings localSettings(const QString &dataDir)
    {
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.localDataDir = dataDir;
        return settings;
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(m_scratch.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        // The session store and anything else start-up keeps stay out of the user's folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_scratch.isValid());
    }

    void startsWithItsOwnServer()
    {
        QTemporaryDir data;
        Startup startup(localSettings(data.filePath(QStringLiteral("server"))));
        QVERIFY2(await(startup.run()), qPrintable(startup.errorText()));
        QCOMPARE(startup.errorText(), QString());
        QVERIFY(QFileInfo::exists(data.filePath(QStringLiteral("server/lykoro.db"))));

        QVERIFY(startup.engine());
        QCOMPARE(startup.engine()->rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(startup.engine()->rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Lykoro"));

        // The window's controllers find the services through the engine; all three are wired.
        ServiceRegistry *services = startup.services();
        QVERIFY(services);
        QCOMPARE(ServiceRegistry::of(startup.engine()), services);
        QVERIFY(services->has<AuthService>());
        QVERIFY(services->has<ProfileService>());
        QVERIFY(services->has<FeedRepo>());
        QVERIFY(!services->get<AuthService>().isLoggedIn());
        QCOMPARE(services->get<ProfileService>().status(), ProfileService::ProfileStatus::Unknown);
    }

    // The location helper is wired with the run's settings: the fixed position and the
    // Nominatim address given to start-up.
    void locationFromSettings()
    {
        WebFixture web;
        web.handler = [](const ReceivedRequest &) {
            FixtureAnswer answer;
            answer.headers = {{"Content-Type", "application/json"}};
            answer.body = R"({"address":{"town":"Visby","county":"Gotlands län"}})";
            return answer;
        };
        QTemporaryDir data;
        DeploymentSettings settings = localSettings(data.filePath(QStringLiteral("server")));
        settings.fixedPosition = FixedPosition{57.6349, 18.2948};
        settings.nominatimUrl = web.url(QStringLiteral("/geo"));
        Startup startup(settings);
        QVERIFY2(await(startup.run()), qPrintable(startup.errorText()));

        LocationHelper &helper = startup.services()->get<LocationHelper>();
        const std::optional<PlaceResult> place = await(helper.getCurrentPlace());
        QCOMPARE(place,
            std::optional(PlaceResult{57.6349, 18.2948, QStringLiteral("Visby, Gotlands län")}));
        QCOMPARE(web.received.size(), 1);
        QVERIFY(
            web.received.constFirst().target.startsWith("/geo/reverse?format=jsonv2&lat=57.6349&"));
    }

    // The place finder is wired with the run's addresses of the three services and of the
    // web map.
    void exploreFromSettings()
    {
        WebFixture web;
        web.handler = [](const ReceivedRequest &request) {
            FixtureAnswer answer;
            answer.headers = {{"Content-Type", "application/json"}};
            if (request.target.startsWith("/geo/"))
                answer.body = "[]";
            else if (request.target.startsWith("/ph/"))
                answer.body = R"({"features":[{"geometry":{"coordinates":[18.3,57.6]}}]})";
            else
                answer.body
                    = R"({"elements":[{"lat":57.6,"lon":18.3,"tags":{"name":"Ringmuren"}}]})";
            return answer;
        };
        QTemporaryDir data;
        DeploymentSettings settings = localSettings(data.filePath(QStringLiteral("server")));
        settings.nominatimUrl = web.url(QStringLiteral("/geo"));
        settings.photonUrl = web.url(QStringLiteral("/ph"));
        settings.overpassUrl = web.url(QStringLiteral("/op"));
        settings.osmWebUrl = QUrl(QStringLiteral("https://karta.example.org"));
        Startup startup(settings);
        QVERIFY2(await(startup.run()), qPrintable(startup.errorText()));

        ExploreService &explore = startup.services()->get<ExploreService>();
        QCOMPARE(await(explore.geocode(QStringLiteral("Visby"))),
            std::optional(GeoPoint{57.6, 18.3, std::nullopt}));
        QCOMPARE(await(explore.findPlaces(1000, 57.6, 18.3)).size(), 1);
        QCOMPARE(web.received.size(), 3);
        QVERIFY(web.received.at(0).target.startsWith("/geo/search?format=jsonv2&"));
        QVERIFY(web.received.at(1).target.startsWith("/ph/api/?limit=1&q=Visby"));
        QCOMPARE(web.received.at(2).target, QByteArray("/op/api/interpreter"));
        QCOMPARE(explore.webMapUrl(57.6, 18.3).toString(),
            QStringLiteral("https://karta.example.org/?mlat=57.6&mlon=18.3#map=17/57.6/18.3"));
    }

    // A failing step stops start-up with a text that says which step failed; nothing after
    // it is made.
    void failures_data()
    {
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<QString>("rootView");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("servicesMade");

        // The data folder would have to be made inside a file.
        const QString blocker = writeFile(QStringLiteral("not-a-folder"), "x");
        QVERIFY(!blocker.isEmpty());
        QTest::newRow("data folder cannot be made")
            << blocker + QStringLiteral("/server") << QString()
            << QStringLiteral("the local server could not start: cannot create the data folder ")
                + blocker + QStringLiteral("/server")
            << false;

        QTest::newRow("main window file missing")
            << QStringLiteral("missing") << m_scratch.filePath(QStringLiteral("NoSuchWindow.qml"))
            << QStringLiteral("the main window could not be created") << true;

        const QString broken = writeFile(QStringLiteral("BrokenWindow.qml"),
            "import QtQuick\nimport QtQuick.Window\nWindow { width: 10; height: }\n");
        QVERIFY(!broken.isEmpty());
        QTest::newRow("main window does not compile")
            << QStringLiteral("broken") << broken
            << QStringLiteral("the main window could not be created") << true;

        const QString failing = writeFile(QStringLiteral("FailingWindow.qml"),
            "import QtQuick\nimport QtQuick.Window\nWindow { NoSuchType {} }\n");
        QVERIFY(!failing.isEmpty());
        QTest::newRow("main window names an unknown type")
            << QStringLiteral("failing") << failing
            << QStringLiteral("the main window could not be created") << true;
    }
    void failures()
    {
        QFETCH(QString, dataDir);
        QFETCH(QString, rootView);
        QFETCH(QString, error);
        QFETCH(bool, servicesMade);

        QTemporaryDir data;
        const QString folder = QFileInfo(dataDir).isAbsolute() ? dataDir : data.filePath(dataDir);
        Startup startup(localSettings(folder));
        if (!rootView.isEmpty())
            startup.setRootView(QUrl::fromLocalFile(rootView));
        QVERIFY(!await(startup.run()));
        QCOMPARE(startup.errorText(), error);
        QCOMPARE(startup.services() != nullptr, servicesMade);
        if (startup.engine())
            QVERIFY(startup.engine()->rootObjects().isEmpty());
        else
            QVERIFY(!servicesMade);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
