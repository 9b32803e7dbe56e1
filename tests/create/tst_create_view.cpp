#include "auth_service.h"
#include "client_test_util.h"
#include "exif_fixture.h"
#include "feed_repo.h"
#include "location_helper.h"
#include "outside_network.h"
#include "position_source.h"
#include "profile_service.h"
#include "scene_state.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "test_images.h"
#include "web_fixture.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

namespace {

// The device stands still at one place; the answer comes on the next turn of the event loop.
class StillPosition : public PositionSource {
public:
    QCoro::Task<bool> isServiceEnabled() override { co_return true; }
    QCoro::Task<LocationPermission> checkPermission() override
    {
        co_return LocationPermission::WhileInUse;
    }
    QCoro::Task<LocationPermission> requestPermission() override
    {
        co_return LocationPermission::WhileInUse;
    }
    std::unique_ptr<PositionRequest> requestPosition() override
    {
        auto request = std::make_unique<PositionRequest>();
        QTimer::singleShot(0, request.get(),
            [raw = request.get()] { raw->finish(QGeoCoordinate(59.6167, 17.7236)); });
        return request;
    }
};

} // namespace

// The backend behind the form in the view tests: a real local server and its client, a place
// lookup answered by a local web fixture, and files to choose.
class TestBackend : public QObject {
    Q_OBJECT

public:
    bool start()
    {
        if (!m_server.isRunning() || !m_files.isValid())
            return false;
        m_web.handler = [](const ReceivedRequest &) {
            FixtureAnswer answer;
            answer.headers = {{"Content-Type", "application/json"}};
            answer.body = R"({"address":{"town":"Sigtuna","county":"Stockholms län"}})";
            return answer;
        };
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_files.path());
        await(m_client->initialize());
        OutsideNetworkOptions options;
        options.cacheDirectory = QDir(m_files.path()).filePath(QStringLiteral("cache"));
        m_network = std::make_unique<OutsideNetwork>(options);
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
        m_services->add<LocationHelper>([this](ServiceRegistry &) {
            return std::make_unique<LocationHelper>(
                *m_network, m_web.url(QString()), std::make_unique<StillPosition>());
        });
        return true;
    }
    void stop()
    {
        m_services.reset();
        m_client.reset();
    }
    ServiceRegistry &services() { return *m_services; }

    // Signs in a new user and claims `name` for it.
    Q_INVOKABLE void signInAs(const QString &name)
    {
        const QString email = QStringLiteral("%1@example.com").arg(name.toLower());
        AuthService &auth = m_services->get<AuthService>();
        await(auth.requestOtp(email));
        await(auth.verifyOtp(email, m_server.latestCode(email)));
        await(m_services->get<ProfileService>().claim(name));
    }
    Q_INVOKABLE void signOut()
    {
        AuthService &auth = m_services->get<AuthService>();
        if (auth.isLoggedIn())
            await(auth.signOut());
    }
    // A file to choose: "photo" (a JPEG), "gps photo" (one with a position) or anything else
    // (a few bytes); its address.
    Q_INVOKABLE QUrl file(const QString &name, const QString &kind)
    {
        const QByteArray bytes = kind == QLatin1String("photo") ? gradientJpeg(900, 600)
            : kind == QLatin1String("gps photo")                ? withGps(gradientJpeg(600, 900))
                                                                : QByteArray("video");
        const QString path = QDir(m_files.path()).filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    // The signed-in user's newest post as the feed reads it: caption, tags, placeName and
    // username; empty when there is none.
    Q_INVOKABLE QVariantMap newestPost()
    {
        const QList<Post> posts = await(m_services->get<FeedRepo>().recentPosts());
        if (posts.isEmpty())
            return {};
        const Post &post = posts.first();
        return {{QStringLiteral("caption"), post.caption().value_or(QString())},
            {QStringLiteral("tags"), post.tags()},
            {QStringLiteral("placeName"), post.placeName().value_or(QString())},
            {QStringLiteral("username"), post.username()},
            {QStringLiteral("isVideo"), post.isVideo()}};
    }

    // Place lookups asked of the web fixture so far.
    Q_INVOKABLE int lookups() const { return int(m_web.received.size()); }

private:
    TestServer m_server;
    QTemporaryDir m_files;
    WebFixture m_web;
    std::unique_ptr<OutsideNetwork> m_network;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_backend = std::make_unique<TestBackend>();
        if (!m_backend->start())
            qFatal("the local server did not start");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/"));
        m_backend->services().attachTo(engine);
        lykoro::registerSceneState();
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

QUICK_TEST_MAIN_WITH_SETUP(create_view, Setup)
#include "tst_create_view.moc"
