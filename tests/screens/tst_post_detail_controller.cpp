#include "auth_service.h"
#include "feed_repo.h"
#include "feed_test_support.h"
#include "post_detail_screen.h"
#include "profile_service.h"
#include "screen_test_support.h"
#include "service_registry.h"
#include "service_wiring.h"

#include <QDesktopServices>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>
#include <functional>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

namespace {

constexpr int waitMs = 20000;

// What the desktop was asked to open, caught instead of starting a program.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    QStringList urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls << url.toString(); }
};

QStringList bodiesOf(const PostDetailController &detail)
{
    QStringList bodies;
    for (const Comment &comment : detail.commentList())
        bodies << comment.body();
    return bodies;
}

// The "own" flags of the listed comments, keyed by body.
QMap<QString, bool> ownFlags(const PostDetailController &detail)
{
    QMap<QString, bool> flags;
    for (const QVariant &entry : detail.comments()) {
        const QVariantMap map = entry.toMap();
        flags.insert(map.value(QStringLiteral("body")).toString(),
            map.value(QStringLiteral("own")).toBool());
    }
    return flags;
}

} // namespace

// The post page's state against the real local server. The signed-in user is Anna; Bert is
// another user. Each case publishes posts of its own, so comments and likes do not meet.
class TestPostDetailController : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    User m_anna;
    User m_bert;
    int m_posts = 0;
    int m_users = 0;

    // A client of its own, signed in as a new user: for cases that sign out or break it.
    std::unique_ptr<SignedInClient> ownClient()
    {
        return std::make_unique<SignedInClient>(
            m_server, m_server.baseUrl(), QStringLiteral("egen%1@example.com").arg(++m_users));
    }

    static bool waitFor(const std::function<bool()> &ready)
    {
        return QTest::qWaitFor(ready, waitMs);
    }
    FeedRepo &repo() { return m_services->get<FeedRepo>(); }
    ProfileService &profiles() { return m_services->get<ProfileService>(); }

    // A new post of `owner` on the server, with the fields in `extra` over the plain row.
    Post publish(const User &owner, const QJsonObject &extra = {})
    {
        const QString id = QStringLiteral("post%1").arg(++m_posts);
        QJsonObject row = postRow(id, owner.id, QStringLiteral("2025-03-01T10:00:00Z"));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row.insert(it.key(), it.value());
        if (!insertRows(m_server, owner.token, QStringLiteral("posts"), {row}))
            return Post();
        return Post::fromMap(row);
    }
    bool comment(const User &author, const QString &postId, const QString &id, const QString &body,
        const QString &at)
    {
        // Written by the service role, the only one whose rows keep the names and times given.
        return insertRows(m_server, m_server.serviceToken(), QStringLiteral("comments"),
            {QJsonObject{{"id", id}, {"post_id", postId}, {"user_id", author.id},
                {"username", author.id == m_anna.id ? "anna" : "bert"}, {"body", body},
                {"created_at", at}}});
    }
    // The comments of a post as stored, newest first, read as Anna.
    QList<Comment> stored(const QString &postId) { return await(repo().listComments(postId)); }

    // A page for `post` with its inputs, started, once its first read of the comments ended.
    std::unique_ptr<PostDetailController> opened(
        const Post &post, bool liked = false, int likeCount = 0)
    {
        auto detail = std::make_unique<PostDetailController>(*m_services);
        detail->setPost(post);
        detail->setLiked(liked);
        detail->setLikeCount(likeCount);
        detail->start();
        if (!waitFor([&] { return !detail->loading(); }))
            return nullptr;
        return detail;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        signInClient(*m_client, m_server, QStringLiteral("anna@example.com"));
        const auto session = m_client->auth().currentSession();
        QVERIFY(session);
        m_anna = {session->user.id, session->accessToken};
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
        await(profiles().claim(QStringLiteral("Anna_D")));
        QCOMPARE(profiles().username(), QStringLiteral("Anna_D"));

        const QJsonObject bert = m_server.signIn(QStringLiteral("bert@example.com"));
        m_bert = {bert.value("user").toObject().value("id").toString(),
            bert.value("access_token").toString()};
        QVERIFY(!m_bert.id.isEmpty());
    }
    void cleanupTestCase()
    {
        m_services.reset();
        m_client.reset();
    }

    // Opening reads the comments once, newest first; until then the page is loading.
    void loadsTheComments()
    {
        const Post post = publish(m_bert);
        QVERIFY(comment(m_bert, post.id(), "c1", "först", "2025-03-01T11:00:00Z"));
        QVERIFY(comment(m_anna, post.id(), "c2", "sedan", "2025-03-01T12:00:00Z"));
        QVERIFY(comment(m_bert, post.id(), "c3", "sist", "2025-03-01T13:00:00Z"));

        PostDetailController detail(*m_services);
        detail.setPost(post);
        QVERIFY(detail.loading());
        QSignalSpy loading(&detail, &PostDetailController::loadingChanged);
        detail.start();
        QVERIFY(detail.loading());
        QVERIFY(detail.commentList().isEmpty());
        QVERIFY(loading.wait(waitMs));
        QVERIFY(!detail.loading());
        QCOMPARE(bodiesOf(detail), (QStringList{"sist", "sedan", "först"}));
        QCOMPARE(loading.count(), 1);
        QCOMPARE(detail.title(), QStringLiteral("@") + post.username());

        // A reload never shows the loading state again.
        await(detail.loadCommentsTask());
        QCOMPARE(loading.count(), 1);
        QVERIFY(!detail.loading());
    }

    // Only Anna's comment is her own; the map the view reads carries the same.
    void ownComments()
    {
        const Post post = publish(m_bert);
        QVERIFY(comment(m_bert, post.id(), "o1", "berts", "2025-03-01T11:00:00Z"));
        QVERIFY(comment(m_anna, post.id(), "o2", "annas", "2025-03-01T12:00:00Z"));
        const auto detail = opened(post);
        QVERIFY(detail);
        QCOMPARE(ownFlags(*detail), (QMap<QString, bool>{{"berts", false}, {"annas", true}}));
        const QVariantMap first = detail->comments().value(0).toMap();
        QCOMPARE(first.value("id").toString(), QStringLiteral("o2"));
        QCOMPARE(first.value("username").toString(), QStringLiteral("anna"));
        QCOMPARE(first.value("userId").toString(), m_anna.id);
        QCOMPARE(first.value("createdAt").toDateTime(),
            QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC));
    }

    // Once nobody is signed in, no comment is own any more, and the page is told so.
    void noneOwnWithoutASignedInUser()
    {
        const auto signedIn = ownClient();
        QVERIFY(!signedIn->userId.isEmpty());
        const User me{signedIn->userId, signedIn->token};
        ServiceRegistry services;
        wireServices(services, *signedIn->client);
        const Post post = publish(me);
        QVERIFY(comment(me, post.id(), "n1", "min egen", "2025-03-01T11:00:00Z"));

        PostDetailController detail(services);
        detail.setPost(post);
        detail.start();
        QVERIFY(waitFor([&] { return !detail.loading(); }));
        QCOMPARE(ownFlags(detail), (QMap<QString, bool>{{"min egen", true}}));
        QSignalSpy comments(&detail, &PostDetailController::commentsChanged);
        await(services.get<AuthService>().signOut());
        QVERIFY(comments.count() >= 1);
        QCOMPARE(ownFlags(detail), (QMap<QString, bool>{{"min egen", false}}));
        QVERIFY(!detail.isOwn(detail.commentList().value(0)));
    }

    // The like shows at once; the count moves with it and never goes below 0; each press
    // writes the state it shows.
    void likeArithmetic_data()
    {
        QTest::addColumn<bool>("given"); // whether the opener passed a like state and count
        QTest::addColumn<bool>("liked");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("counts"); // after each press
        QTest::newRow("liked, none counted") << true << true << 0 << QList<int>{0, 1};
        QTest::newRow("four others") << true << false << 4 << QList<int>{5, 4};
        QTest::newRow("liked with one") << true << true << 1 << QList<int>{0, 1, 0};
        QTest::newRow("nothing given") << false << false << 0 << QList<int>{1, 0};
    }
    void likeArithmetic()
    {
        QFETCH(bool, given);
        QFETCH(bool, liked);
        QFETCH(int, count);
        QFETCH(QList<int>, counts);
        const Post post = publish(m_bert);
        if (liked)
            await(repo().setLike(post.id(), true));
        PostDetailController detail(*m_services);
        detail.setPost(post);
        if (given) {
            detail.setLiked(liked);
            detail.setLikeCount(count);
        }
        detail.start();
        QCOMPARE(detail.liked(), liked);
        QCOMPARE(detail.likeCount(), count);
        QCOMPARE(detail.likeText(), QStringLiteral("%1 gillningar").arg(count));

        bool shown = liked;
        for (const int expected : counts) {
            QSignalSpy likedSpy(&detail, &PostDetailController::likedChanged);
            QSignalSpy countSpy(&detail, &PostDetailController::likeCountChanged);
            QCoro::Task<> write = detail.toggleLikeTask();
            shown = !shown;
            // On screen before the write is answered.
            QCOMPARE(detail.liked(), shown);
            QCOMPARE(detail.likeCount(), expected);
            QCOMPARE(detail.likeText(), QStringLiteral("%1 gillningar").arg(expected));
            QCOMPARE(likedSpy.count(), 1);
            QCOMPARE(countSpy.count(), 1);
            await(std::move(write));
            // The server holds what is shown.
            QCOMPARE(await(repo().fetchLikes({post.id()})).isLiked(post.id()), shown);
        }
    }

    // The inputs are taken when the page starts; an opener that redraws later changes nothing.
    void inputsTakenAtStart()
    {
        const Post post = publish(m_bert, {{"caption", "första"}});
        const Post other = publish(m_bert, {{"caption", "andra"}});
        PostDetailController detail(*m_services);
        detail.setLiked(true);
        detail.setLikeCount(7);
        detail.setLiked(false); // before the start the latest value counts
        detail.setPost(post);
        detail.start();
        QSignalSpy likedSpy(&detail, &PostDetailController::likedChanged);
        QSignalSpy countSpy(&detail, &PostDetailController::likeCountChanged);
        QSignalSpy postSpy(&detail, &PostDetailController::postChanged);
        detail.setLiked(true);
        detail.setLikeCount(2);
        detail.setPost(other);
        detail.setPostValue(QVariant::fromValue(other));
        QVERIFY(!detail.liked());
        QCOMPARE(detail.likeCount(), 7);
        QCOMPARE(detail.post().id(), post.id());
        QCOMPARE(likedSpy.count() + countSpy.count() + postSpy.count(), 0);
        // The toggle still changes it.
        await(detail.toggleLikeTask());
        QVERIFY(detail.liked());
        QCOMPARE(detail.likeCount(), 8);
        await(repo().setLike(post.id(), false));
    }

    // A sent comment is stored without its surrounding blanks under the author's name, the
    // draft is emptied, and the new comment stands first after the reload.
    void sendStoresTheComment_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("author");
        QTest::newRow("plain") << "Fint fynd" << true << "Fint fynd"
                               << "Anna_D";
        QTest::newRow("blanks around") << "  \n\tVilken sten!  \n"
                                       << true << "Vilken sten!"
                                       << "Anna_D";
        QTest::newRow("lines kept inside") << " rad ett\nrad två " << true << "rad ett\nrad två"
                                           << "Anna_D";
        // The screen has no profile loaded; the server still names the author.
        QTest::newRow("no profile") << "Hej" << false << "Hej"
                                    << "Anna_D";
    }
    void sendStoresTheComment()
    {
        QFETCH(QString, draft);
        QFETCH(bool, withProfile);
        QFETCH(QString, body);
        QFETCH(QString, author);
        if (!withProfile)
            profiles().reset();
        const auto restore = qScopeGuard([this] { await(profiles().load()); });
        const Post post = publish(m_bert);
        QVERIFY(comment(m_bert, post.id(), "old" + post.id(), "äldre", "2025-03-01T11:00:00Z"));
        const auto detail = opened(post);
        QVERIFY(detail);

        detail->setDraft(draft);
        QSignalSpy sending(detail.get(), &PostDetailController::sendingChanged);
        QCoro::Task<> send = detail->sendTask();
        QVERIFY(detail->sending());
        await(std::move(send));
        QVERIFY(!detail->sending());
        QCOMPARE(sending.count(), 2);
        QCOMPARE(detail->draft(), QString());
        QCOMPARE(bodiesOf(*detail), (QStringList{body, "äldre"}));
        const Comment sent = detail->commentList().value(0);
        QCOMPARE(sent.username(), author);
        QCOMPARE(sent.userId(), m_anna.id);
        QVERIFY(detail->isOwn(sent));
        QCOMPARE(stored(post.id()).value(0).body(), body);
    }

    // A draft that is not sent stays as it was, and the page is back to not sending.
    void sendRefused_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("tried"); // whether the page went into sending at all
        QTest::newRow("blank") << " \n \t  "
                               << "" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
        QTest::newRow("post deleted meanwhile") << " Hallå "
                                                << "deleted" << true;
        QTest::newRow("signed out") << "Hallå"
                                    << "signed out" << true;
    }
    void sendRefused()
    {
        QFETCH(QString, draft);
        QFETCH(QString, how);
        QFETCH(bool, tried);
        const auto signedIn = ownClient();
        QVERIFY(!signedIn->userId.isEmpty());
        const User me{signedIn->userId, signedIn->token};
        ServiceRegistry services;
        wireServices(services, *signedIn->client);
        const Post post = publish(me);
        QVERIFY(comment(m_bert, post.id(), "r" + post.id(), "finns", "2025-03-01T11:00:00Z"));

        PostDetailController detail(services);
        detail.setPost(post);
        detail.start();
        QVERIFY(waitFor([&] { return !detail.loading(); }));
        if (how == QLatin1String("deleted"))
            QVERIFY(m_server
                        .send("DELETE", QStringLiteral("/rest/v1/posts?id=eq.") + post.id(), {},
                            m_server.headers(me.token))
                        .status
                < 300);
        if (how == QLatin1String("signed out"))
            await(services.get<AuthService>().signOut());

        detail.setDraft(draft);
        QSignalSpy sending(&detail, &PostDetailController::sendingChanged);
        QSignalSpy comments(&detail, &PostDetailController::commentsChanged);
        await(detail.sendTask());
        QCOMPARE(sending.count(), tried ? 2 : 0);
        QVERIFY(!detail.sending());
        QCOMPARE(detail.draft(), draft);
        QCOMPARE(comments.count(), 0);
        QCOMPARE(bodiesOf(detail), QStringList{"finns"});
        if (how != QLatin1String("deleted"))
            QCOMPARE(stored(post.id()).size(), 1);
    }

    // While a comment is on its way a second send does nothing; text typed meanwhile is not
    // cleared with the text that was sent.
    void sendWhileSending()
    {
        const Post post = publish(m_bert);
        const auto detail = opened(post);
        QVERIFY(detail);
        detail->setDraft(QStringLiteral("ett"));
        QCoro::Task<> first = detail->sendTask();
        QVERIFY(detail->sending());
        detail->setDraft(QStringLiteral("ett och två"));
        await(detail->sendTask());
        QVERIFY(detail->sending());
        await(std::move(first));
        QVERIFY(!detail->sending());
        QCOMPARE(detail->draft(), QStringLiteral("ett och två"));
        QCOMPARE(bodiesOf(*detail), QStringList{"ett"});
        QCOMPARE(stored(post.id()).size(), 1);
    }

    // The own comment goes at once and the list is read again; someone else's stays where the
    // server keeps it.
    void deleteComment_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("own") << true << QStringList{"berts"};
        QTest::newRow("someone else's") << false << QStringList{"annas", "berts"};
    }
    void deleteComment()
    {
        QFETCH(bool, own);
        QFETCH(QStringList, after);
        const Post post = publish(m_bert);
        QVERIFY(comment(m_bert, post.id(), "d1" + post.id(), "berts", "2025-03-01T11:00:00Z"));
        QVERIFY(comment(m_anna, post.id(), "d2" + post.id(), "annas", "2025-03-01T12:00:00Z"));
        const auto detail = opened(post);
        QVERIFY(detail);
        QCOMPARE(bodiesOf(*detail), (QStringList{"annas", "berts"}));
        QSignalSpy comments(detail.get(), &PostDetailController::commentsChanged);
        await(detail->deleteCommentTask((own ? "d2" : "d1") + post.id()));
        QCOMPARE(comments.count(), 1); // read again
        QCOMPARE(bodiesOf(*detail), after);
        QVERIFY(!detail->loading());
        QCOMPARE(stored(post.id()).size(), after.size());
    }

    // A backend that cannot be reached: the first read ends without comments, the like stays
    // toggled, a send keeps its text; nothing fails loudly.
    void unreachableBackend()
    {
        QTemporaryDir store;
        auto client = makeClient(closedAddress(), m_server.publishableKey(), store.path());
        await(client->initialize());
        ServiceRegistry services;
        wireServices(services, *client);
        const Post post = publish(m_bert);
        PostDetailController detail(services);
        detail.setPost(post);
        detail.setLikeCount(3);
        QSignalSpy loading(&detail, &PostDetailController::loadingChanged);
        detail.start();
        QVERIFY(loading.wait(waitMs));
        QVERIFY(!detail.loading());
        QVERIFY(detail.commentList().isEmpty());

        await(detail.toggleLikeTask());
        QVERIFY(detail.liked());
        QCOMPARE(detail.likeCount(), 4);
        detail.setDraft(QStringLiteral("hörs inte"));
        await(detail.sendTask());
        QCOMPARE(detail.draft(), QStringLiteral("hörs inte"));
        QVERIFY(!detail.sending());
    }

    // Once comments are shown, a failed read keeps them.
    void failedReloadKeepsTheComments()
    {
        TestServer server;
        QVERIFY(server.isRunning());
        SignedInClient carl(server, server.baseUrl(), QStringLiteral("carl@example.com"));
        QVERIFY(carl.client);
        ServiceRegistry services;
        wireServices(services, *carl.client);
        QJsonObject row = postRow(QStringLiteral("k1"), carl.userId, "2025-03-01T10:00:00Z");
        QVERIFY(insertRows(server, carl.token, QStringLiteral("posts"), {row}));
        QVERIFY(insertRows(server, carl.token, QStringLiteral("comments"),
            {QJsonObject{{"id", "k1c"}, {"post_id", "k1"}, {"user_id", carl.userId},
                {"username", "carl"}, {"body", "kvar"}}}));
        PostDetailController detail(services);
        detail.setPost(Post::fromMap(row));
        detail.start();
        QVERIFY(waitFor([&] { return !detail.loading(); }));
        QCOMPARE(bodiesOf(detail), QStringList{"kvar"});

        server.stop();
        QSignalSpy comments(&detail, &PostDetailController::commentsChanged);
        await(detail.loadCommentsTask());
        QCOMPARE(comments.count(), 0);
        QCOMPARE(bodiesOf(detail), QStringList{"kvar"});
        QVERIFY(!detail.loading());
        // A failed delete leaves the list as it was.
        await(detail.deleteCommentTask(QStringLiteral("k1c")));
        QCOMPARE(bodiesOf(detail), QStringList{"kvar"});
    }

    // A video goes to the desktop with its address and opens no page; a photo asks for the
    // photo view with the full image (not the thumbnail) and the caption.
    void openMedia_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QVariantList>("photo"); // the photo view's address and caption
        const QString video = QStringLiteral("http://127.0.0.1:9/photos/u/1.mp4");
        const QString full = QStringLiteral("http://127.0.0.1:9/photos/u/2.jpg");
        const QString thumb = QStringLiteral("http://127.0.0.1:9/photos/u/2_thumb.jpg");
        QTest::newRow("video") << QJsonObject{{"media_type", "video"}, {"image_url", video},
            {"thumb_url", thumb}}
                               << QStringList{video} << QVariantList{};
        QTest::newRow("photo with thumbnail and caption")
            << QJsonObject{{"image_url", full}, {"thumb_url", thumb}, {"caption", "Sten"}}
            << QStringList{} << QVariantList{full, "Sten"};
        QTest::newRow("photo without caption")
            << QJsonObject{{"image_url", full}, {"caption", QJsonValue::Null}} << QStringList{}
            << QVariantList{full, ""};
        QTest::newRow("other media type is a photo") << QJsonObject{{"image_url", full},
            {"media_type", "Video"}} << QStringList{} << QVariantList{full, ""};
    }
    void openMedia()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, opened);
        QFETCH(QVariantList, photo);
        OpenedUrls desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &desktop, "open");
        const auto unset
            = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); });
        QJsonObject row = postRow(QStringLiteral("m1"), m_bert.id, "2025-03-01T10:00:00Z");
        for (auto it = fields.begin(); it != fields.end(); ++it)
            row.insert(it.key(), it.value());
        PostDetailController detail; // no services needed
        detail.setPost(Post::fromMap(row));
        QSignalSpy photoRequested(&detail, &PostDetailController::photoRequested);
        detail.openMedia();
        QCOMPARE(desktop.urls, opened);
        if (photo.isEmpty()) {
            QCOMPARE(photoRequested.count(), 0);
        } else {
            QCOMPARE(photoRequested.count(), 1);
            QCOMPARE(photoRequested.first(), photo);
        }
    }

    // Made by QML as the page makes it: the inputs come as initial properties, it finds the
    // services through its engine and starts reading when complete.
    void madeByQml()
    {
        const Post post = publish(m_bert, {{"username", "bert"}});
        QVERIFY(comment(m_bert, post.id(), "q" + post.id(), "via qml", "2025-03-01T11:00:00Z"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/"));
        m_services->attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Lykoro
            PostDetailController {
                property string seen: [title, likeText, liked, loading, sending, comments.length,
                    comments.length ? comments[0].body + "/" + comments[0].own : ""].join("|")
            })",
            QUrl(QStringLiteral("file:///Detail.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"post", QVariant::fromValue(post)}, {"liked", true}, {"likeCount", 1}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("seen").toString(),
            QStringLiteral("@bert|1 gillningar|true|true|false|0|"));
        QTRY_COMPARE_WITH_TIMEOUT(object->property("seen").toString(),
            QStringLiteral("@bert|1 gillningar|true|false|false|1|via qml/false"), waitMs);
    }

    // Without services (a preview) nothing is read or written, and nothing breaks.
    void withoutServices()
    {
        PostDetailController detail;
        detail.setPost(publish(m_bert));
        detail.setDraft(QStringLiteral("text"));
        detail.start();
        await(detail.loadCommentsTask());
        await(detail.sendTask());
        await(detail.deleteCommentTask(QStringLiteral("x")));
        QVERIFY(detail.loading());
        QVERIFY(!detail.sending());
        QCOMPARE(detail.draft(), QStringLiteral("text"));
        QVERIFY(detail.commentList().isEmpty());
    }

    // The page goes away while its requests are out: they end without touching it; what was
    // written is still written.
    void goneWhileRequestsAreOut()
    {
        const Post post = publish(m_bert);
        auto *detail = new PostDetailController(*m_services);
        detail->setPost(post);
        detail->start();
        detail->setDraft(QStringLiteral("sista ordet"));
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(detail->sendTask());
        tasks.push_back(detail->toggleLikeTask());
        tasks.push_back(detail->loadCommentsTask());
        tasks.push_back(detail->deleteCommentTask(QStringLiteral("nope")));
        delete detail;
        for (QCoro::Task<> &task : tasks)
            await(std::move(task));
        QCOMPARE(stored(post.id()).value(0).body(), QStringLiteral("sista ordet"));
        QVERIFY(await(repo().fetchLikes({post.id()})).isLiked(post.id()));
    }
};

QTEST_MAIN(TestPostDetailController)
#include "tst_post_detail_controller.moc"
