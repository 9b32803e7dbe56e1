#include "auth_service.h"
#include "client_test_util.h"
#include "feed_repo.h"
#include "models/post.h"
#include "profile_service.h"
#include "scene_state.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "window_placement.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

// What the view tests may do to the backend behind the screens: a real local server, one
// client and its services, wired as in the application.
class TestBackend : public QObject {
    Q_OBJECT

public:
    bool start()
    {
        if (!m_server.isRunning())
            return false;
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
        return true;
    }
    void stop()
    {
        m_services.reset();
        m_client.reset();
    }

    Q_INVOKABLE QString freshEmail(const QString &prefix)
    {
        return QStringLiteral("%1.%2@example.com").arg(prefix).arg(++m_counter);
    }
    ServiceRegistry &services() { return *m_services; }
    // The engine of the test file now running, where a failed call is reported.
    void setEngine(QQmlEngine *engine) { m_engine = engine; }

    Q_INVOKABLE QString latestCode(const QString &email) const
    {
        return m_server.latestCode(email);
    }
    Q_INVOKABLE bool isLoggedIn() { return m_services->get<AuthService>().isLoggedIn(); }
    Q_INVOKABLE QString signIn(const QString &email)
    {
        AuthService &auth = m_services->get<AuthService>();
        awaitInTest(auth.requestOtp(email));
        awaitInTest(auth.verifyOtp(email, m_server.latestCode(email)));
        return email;
    }
    Q_INVOKABLE void signOut()
    {
        AuthService &auth = m_services->get<AuthService>();
        if (auth.isLoggedIn())
            awaitInTest(auth.signOut());
    }
    Q_INVOKABLE void claimName(const QString &name)
    {
        awaitInTest(m_services->get<ProfileService>().claim(name));
    }
    Q_INVOKABLE QString username() { return m_services->get<ProfileService>().username(); }
    // The profile status by its enum key ("Unknown", "Loading", "Ready").
    Q_INVOKABLE QString profileStatus()
    {
        const auto status = m_services->get<ProfileService>().status();
        return QString::fromLatin1(
            QMetaEnum::fromType<ProfileService::ProfileStatus>().valueToKey(int(status)));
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

    // Publishes a post as the user of `email` (signed in on the server, its own session), with
    // any of caption, tags, placeName, mediaType and imageUrl from `fields`; the id of the post.
    Q_INVOKABLE QString publishAs(
        const QString &email, const QString &username, const QVariantMap &fields)
    {
        const QJsonObject session = m_server.signIn(email);
        const QString userId = session.value(QStringLiteral("user"))
                                   .toObject()
                                   .value(QStringLiteral("id"))
                                   .toString();
        // Written by the service role, whose rows keep the name given for their author.
        Headers headers = m_server.headers(m_server.serviceToken());
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        headers.append(qMakePair(QByteArray("Prefer"), QByteArray("return=representation")));
        QJsonObject row = QJsonObject::fromVariantMap(fields);
        row.insert(QStringLiteral("user_id"), userId);
        row.insert(QStringLiteral("username"), username);
        if (!row.contains(QStringLiteral("image_url")))
            row.insert(QStringLiteral("image_url"),
                QString(m_server.baseUrl().toString() + QStringLiteral("/none.jpg")));
        if (!row.contains(QStringLiteral("media_type")))
            row.insert(QStringLiteral("media_type"), QStringLiteral("image"));
        const auto result = m_server.send(
            "POST", QStringLiteral("/rest/v1/posts"), QJsonDocument(row).toJson(), headers);
        const QJsonArray rows = QJsonDocument::fromJson(result.body).array();
        return rows.isEmpty() ? QString()
                              : rows.first().toObject().value(QStringLiteral("id")).toString();
    }

    // The id of the user of `email` (signed in on the server for it).
    Q_INVOKABLE QString userIdOf(const QString &email)
    {
        return m_server.signIn(email)
            .value(QStringLiteral("user"))
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }
    // The signed-in user's id ("" when nobody is).
    Q_INVOKABLE QString myId()
    {
        const auto session = m_client->auth().currentSession();
        return session ? session->user.id : QString();
    }
    // The post `id` as the signed-in user reads it from the feed; undefined when not there.
    Q_INVOKABLE QVariant post(const QString &id)
    {
        for (const Post &post : awaitInTest(m_services->get<FeedRepo>().recentPosts())) {
            if (post.id() == id)
                return QVariant::fromValue(post);
        }
        return {};
    }
    // A comment by the user of `email` on post `postId`, straight through the server.
    Q_INVOKABLE bool commentAs(
        const QString &email, const QString &username, const QString &postId, const QString &body)
    {
        const QJsonObject session = m_server.signIn(email);
        const QString userId = session.value(QStringLiteral("user"))
                                   .toObject()
                                   .value(QStringLiteral("id"))
                                   .toString();
        // Written by the service role, whose rows keep the name given for their author.
        Headers headers = m_server.headers(m_server.serviceToken());
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        const QJsonObject row{{QStringLiteral("post_id"), postId},
            {QStringLiteral("user_id"), userId}, {QStringLiteral("username"), username},
            {QStringLiteral("body"), body}};
        return m_server
                   .send("POST", QStringLiteral("/rest/v1/comments"), QJsonDocument(row).toJson(),
                       headers)
                   .status
            == 201;
    }
    // The bodies of a post's comments as stored, newest first.
    Q_INVOKABLE QStringList storedComments(const QString &postId)
    {
        QStringList bodies;
        for (const Comment &comment : awaitInTest(m_services->get<FeedRepo>().listComments(postId)))
            bodies << comment.body();
        return bodies;
    }
    // Whether the signed-in user likes the post, as stored.
    Q_INVOKABLE bool storedLike(const QString &postId)
    {
        return awaitInTest(m_services->get<FeedRepo>().fetchLikes({postId})).isLiked(postId);
    }

    // Addresses the views handed to the desktop, oldest first.
    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }
    Q_INVOKABLE void clearOpenedUrls() { m_opened.clear(); }

    // What the repository reads for the signed-in user: the trash, and one user's posts.
    Q_INVOKABLE QStringList trashedIds()
    {
        return idsOf(awaitInTest(m_services->get<FeedRepo>().trashList()));
    }
    Q_INVOKABLE QStringList postIdsOf(const QString &userId)
    {
        return idsOf(awaitInTest(m_services->get<FeedRepo>().postsByUser(userId)));
    }
    // The stored likes of one post.
    Q_INVOKABLE int likeCount(const QString &postId)
    {
        return awaitInTest(m_services->get<FeedRepo>().fetchLikes({postId})).count(postId);
    }

public Q_SLOTS:
    void openUrl(const QUrl &url) { m_opened << url.toString(); }

private:
    // A call that fails throws its error into the calling test, which then fails with its text;
    // thrown on through the QML engine, it would end the whole run instead.
    template <typename T> T awaitInTest(QCoro::Task<T> &&task)
    {
        try {
            return await(std::move(task));
        } catch (const Error &error) {
            if (m_engine)
                m_engine->throwError(error.text());
            if constexpr (!std::is_void_v<T>)
                return T{};
        }
    }

    static QStringList idsOf(const QList<Post> &posts)
    {
        QStringList ids;
        for (const Post &post : posts)
            ids << post.id();
        return ids;
    }

    TestServer m_server{lykoro::test::manySignInsOptions()};
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    QPointer<QQmlEngine> m_engine;
    int m_counter = 0;
    QStringList m_opened;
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
        // Addresses for the desktop are caught instead of starting a program.
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(
                QString::fromLatin1(scheme), m_backend.get(), "openUrl");
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/"));
        m_backend->services().attachTo(engine);
        m_backend->setEngine(engine);
        lykoro::registerSceneState();
        engine->rootContext()->setContextProperty(QStringLiteral("backend"), m_backend.get());
    }
    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        if (m_backend)
            m_backend->stop();
        m_backend.reset();
    }

private:
    std::unique_ptr<TestBackend> m_backend;
};

QUICK_TEST_MAIN_WITH_SETUP(screens_views, Setup)
#include "tst_views.moc"
