#include "auth_service.h"
#include "feed_repo.h"
#include "feed_screen.h"
#include "feed_stream.h"
#include "feed_test_support.h"
#include "profile_service.h"
#include "screen_test_support.h"
#include "service_registry.h"
#include "service_wiring.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <functional>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

namespace {

constexpr int waitMs = 20000;

QJsonValue day(int d)
{
    return QStringLiteral("2025-02-%1T10:00:00Z").arg(d, 2, 10, QLatin1Char('0'));
}

QJsonObject taggedPost(
    const QString &id, const QString &userId, const QJsonValue &at, const QStringList &tags)
{
    QJsonObject row = postRow(id, userId, at);
    row.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    return row;
}

} // namespace

// The feed screen's state against the real local server: the signed-in user Anna and four other
// users. Anna's posts a1 and a2, Bert's b1, b2 and b3 (newest first: a1 b1 a2 b2 b3); b1 has
// four likes of others, a1 two comments.
class TestFeedController : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    User m_anna;
    User m_bert;

    User signUp(const QString &email) { return test::signUp(m_server, email); }
    bool deletePost(const User &owner, const QString &id)
    {
        return test::deletePost(m_server, owner, id);
    }
    static bool waitFor(const std::function<bool()> &ready)
    {
        return QTest::qWaitFor(ready, waitMs);
    }
    // A feed following the live feed, once it shows the five posts with their numbers.
    std::unique_ptr<FeedController> startedFeed()
    {
        auto feed = std::make_unique<FeedController>(*m_services);
        feed->start();
        if (!waitFor(
                [&] { return feed->allPosts().size() == 5 && feed->likes().count("b1") == 4; }))
            return nullptr;
        return feed;
    }
    FeedRepo &repo() { return m_services->get<FeedRepo>(); }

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

        m_bert = signUp(QStringLiteral("bert@example.com"));
        QVERIFY(!m_bert.id.isEmpty());
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {taggedPost("a1", m_anna.id, day(5), {"sten", "ödla"}),
                taggedPost("a2", m_anna.id, day(3), {"sten"})}));
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {taggedPost("b1", m_bert.id, day(4), {"Sten"}), taggedPost("b2", m_bert.id, day(2), {}),
                taggedPost("b3", m_bert.id, day(1), {"ödla", "Sten"})}));
        for (const char *email :
            {"bert@example.com", "carl@example.com", "dora@example.com", "erik@example.com"}) {
            const User liker = qstrcmp(email, "bert@example.com") == 0
                ? m_bert
                : signUp(QString::fromUtf8(email));
            QVERIFY(insertRows(m_server, liker.token, QStringLiteral("post_likes"),
                {QJsonObject{{"post_id", "b1"}, {"user_id", liker.id}}}));
        }
        auto comment = [this](const QString &id) {
            return QJsonObject{{"id", id}, {"post_id", "a1"}, {"user_id", m_bert.id},
                {"username", "bert"}, {"body", "fin"}};
        };
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("comments"),
            {comment("c1"), comment("c2")}));
    }
    void cleanupTestCase()
    {
        m_services.reset();
        m_client.reset();
    }

    // Without services (a preview) nothing is loaded and the actions change nothing.
    void withoutServices()
    {
        FeedController feed;
        feed.start();
        QSignalSpy refreshing(&feed, &FeedController::refreshingChanged);
        await(feed.refreshPostsTask());
        await(feed.refreshSocialTask());
        await(feed.toggleLikeTask(QStringLiteral("a1")));
        await(feed.signOutTask());
        QVERIFY(!feed.loaded());
        QVERIFY(!feed.hasError());
        QCOMPARE(feed.visibleCount(), 0);
        QVERIFY(feed.likes().likedByMe().isEmpty());
        QCOMPARE(refreshing.count(), 0);
        QCOMPARE(feed.username(), QString());
        QCOMPARE(feed.title(), QStringLiteral("Lykoro"));
        QVERIFY(m_services->get<AuthService>().isLoggedIn());
    }

    void startsLoadingThenShowsTheFeed()
    {
        FeedController feed(*m_services);
        QSignalSpy loaded(&feed, &FeedController::loadedChanged);
        feed.start();
        QVERIFY(!feed.loaded()); // the first list comes later
        QVERIFY(loaded.wait(waitMs));
        QVERIFY(feed.loaded());
        QVERIFY(!feed.hasError());
        QCOMPARE(shownIds(feed), (QStringList{"a1", "b1", "a2", "b2", "b3"}));
        QCOMPARE(feed.visibleCount(), 5);
        QCOMPARE(feed.mode(), FeedController::Latest);
        QCOMPARE(feed.tag(), QString());
        // The numbers follow without being asked for.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(feed, "b1").likeCount, 4, waitMs);
        QCOMPARE(rowOf(feed, "a1").commentCount, 2);
        QCOMPARE(rowOf(feed, "b2").likeCount, 0);
        QCOMPARE(rowOf(feed, "b2").commentCount, 0);
        QVERIFY(!rowOf(feed, "b1").liked);
        QVERIFY(rowOf(feed, "a1").own);
        QVERIFY(rowOf(feed, "a2").own);
        QVERIFY(!rowOf(feed, "b1").own);
        QCOMPARE(loaded.count(), 1);
    }

    // Mode and tag together decide the rows; tags compare whole and with letter case.
    void filters_data()
    {
        QTest::addColumn<FeedController::Mode>("mode");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("emptyTitle");
        const auto latest = FeedController::Latest;
        const auto mine = FeedController::Mine;
        QTest::newRow("latest") << latest << "" << QStringList{"a1", "b1", "a2", "b2", "b3"}
                                << "Lykoro"
                                << "Inga upptäckter än";
        QTest::newRow("mine") << mine << "" << QStringList{"a1", "a2"} << "Mina inlägg"
                              << "Du har inga inlägg än";
        QTest::newRow("latest, sten") << latest << "sten" << QStringList{"a1", "a2"} << "#sten"
                                      << "Inga inlägg med #sten";
        QTest::newRow("latest, Sten") << latest << "Sten" << QStringList{"b1", "b3"} << "#Sten"
                                      << "Inga inlägg med #Sten";
        QTest::newRow("mine, Sten") << mine << "Sten" << QStringList{} << "#Sten"
                                    << "Inga inlägg med #Sten";
        QTest::newRow("latest, ödla") << latest << "ödla" << QStringList{"a1", "b3"} << "#ödla"
                                      << "Inga inlägg med #ödla";
        QTest::newRow("mine, ödla") << mine << "ödla" << QStringList{"a1"} << "#ödla"
                                    << "Inga inlägg med #ödla";
        QTest::newRow("latest, STEN") << latest << "STEN" << QStringList{} << "#STEN"
                                      << "Inga inlägg med #STEN";
        QTest::newRow("latest, part of a tag") << latest << "ste" << QStringList{} << "#ste"
                                               << "Inga inlägg med #ste";
    }
    void filters()
    {
        QFETCH(FeedController::Mode, mode);
        QFETCH(QString, tag);
        QFETCH(QStringList, ids);
        QFETCH(QString, title);
        QFETCH(QString, emptyTitle);
        const auto feed = startedFeed();
        QVERIFY(feed);
        QSignalSpy count(feed.get(), &FeedController::visibleCountChanged);
        feed->setMode(mode);
        feed->setTag(tag);
        QCOMPARE(shownIds(*feed), ids);
        QCOMPARE(feed->visibleCount(), int(ids.size()));
        QCOMPARE(feed->mode(), mode);
        QCOMPARE(feed->tag(), tag);
        QCOMPARE(feed->title(), title);
        QCOMPARE(feed->emptyTitle(), emptyTitle);
        QCOMPARE(count.isEmpty(), ids.size() == 5);
        // Tags of every post are offered, whatever the filters.
        QCOMPARE(feed->allTags(), (QStringList{"Sten", "sten", "ödla"}));
    }

    // Choosing a mode clears the tag; choosing a tag keeps the mode; "" clears the tag.
    void modeAndTagChanges()
    {
        const auto feed = startedFeed();
        QVERIFY(feed);
        QSignalSpy mode(feed.get(), &FeedController::modeChanged);
        QSignalSpy tag(feed.get(), &FeedController::tagChanged);
        QSignalSpy title(feed.get(), &FeedController::titleChanged);

        feed->setMode(FeedController::Mine);
        feed->setTag(QStringLiteral("sten"));
        QCOMPARE(feed->mode(), FeedController::Mine);
        QCOMPARE(shownIds(*feed), (QStringList{"a1", "a2"}));
        feed->setTag(QStringLiteral("ödla"));
        QCOMPARE(shownIds(*feed), (QStringList{"a1"}));
        feed->setTag(QString());
        QCOMPARE(feed->title(), QStringLiteral("Mina inlägg"));
        feed->setTag(QStringLiteral("Sten"));
        feed->setMode(FeedController::Mine); // the same mode still clears the tag
        QCOMPARE(feed->tag(), QString());
        feed->setTag(QStringLiteral("Sten"));
        feed->setMode(FeedController::Latest);
        QCOMPARE(feed->tag(), QString());
        QCOMPARE(shownIds(*feed), (QStringList{"a1", "b1", "a2", "b2", "b3"}));
        QCOMPARE(mode.count(), 2);
        QCOMPARE(tag.count(), 7);
        QCOMPARE(title.count(), 8);
        // Nothing changes, nothing is told.
        feed->setTag(QString());
        QCOMPARE(title.count(), 8);
    }

    // Made by QML as the view makes it: it finds the services through its engine, starts when
    // complete, and its state and actions are reachable by the names the view uses.
    void madeByQml()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/"));
        m_services->attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Lykoro
            FeedController {
                property string seen: [title, emptyTitle, allTags.join(","), visibleCount,
                    posts.count, loaded, hasError, errorText, mode, tag, refreshing].join("|")
                function chooseMineAndSten() { setMode(FeedController.Mine); setTag("sten") }
            })",
            QUrl(QStringLiteral("file:///Feed.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *feed = qobject_cast<FeedController *>(object.get());
        QVERIFY(feed);
        QTRY_COMPARE_WITH_TIMEOUT(object->property("seen").toString(),
            QStringLiteral("Lykoro|Inga upptäckter än|Sten,sten,ödla|5|5|true|false||0||false"),
            waitMs);
        QVERIFY(QMetaObject::invokeMethod(object.get(), "chooseMineAndSten"));
        QCOMPARE(object->property("seen").toString(),
            QStringLiteral(
                "#sten|Inga inlägg med #sten|Sten,sten,ödla|2|2|true|false||1|sten|false"));
        QCOMPARE(shownIds(*feed), (QStringList{"a1", "a2"}));
    }

    // The like shows at once, from what is shown; the write then stores the same.
    void likeArithmetic_data()
    {
        QTest::addColumn<QString>("postId");
        QTest::addColumn<QList<int>>("counts"); // before, after one press, after two
        QTest::newRow("no likes yet") << "b2" << QList<int>{0, 1, 0};
        QTest::newRow("four by others") << "b1" << QList<int>{4, 5, 4};
        QTest::newRow("own post") << "a2" << QList<int>{0, 1, 0};
    }
    void likeArithmetic()
    {
        QFETCH(QString, postId);
        QFETCH(QList<int>, counts);
        const auto feed = startedFeed();
        QVERIFY(feed);
        QCOMPARE(rowOf(*feed, postId).likeCount, counts[0]);
        QVERIFY(!rowOf(*feed, postId).liked);
        for (int press = 1; press <= 2; ++press) {
            QSignalSpy changes(feed->posts(), &QAbstractItemModel::dataChanged);
            QCoro::Task<> write = feed->toggleLikeTask(postId);
            // Shown before the write is answered.
            QCOMPARE(rowOf(*feed, postId).likeCount, counts[press]);
            QCOMPARE(rowOf(*feed, postId).liked, press == 1);
            QCOMPARE(changes.count(), 1);
            await(std::move(write));
            // What the server now holds is what was shown.
            await(feed->refreshSocialTask());
            QCOMPARE(rowOf(*feed, postId).likeCount, counts[press]);
            QCOMPARE(rowOf(*feed, postId).liked, press == 1);
        }
        QVERIFY(!feed->hasError());
    }

    // A second press while the first write is out toggles from what is shown.
    void pressWhileWriting()
    {
        const auto feed = startedFeed();
        QVERIFY(feed);
        QCoro::Task<> first = feed->toggleLikeTask(QStringLiteral("b1"));
        QCoro::Task<> second = feed->toggleLikeTask(QStringLiteral("b1"));
        QCOMPARE(rowOf(*feed, "b1").likeCount, 4);
        QVERIFY(!rowOf(*feed, "b1").liked);
        await(std::move(first));
        await(std::move(second));
        // The two writes may reach the server in either order; leave b1 as it was.
        await(repo().setLike(QStringLiteral("b1"), false));
    }

    // A write the server refuses: the stored numbers come back, without a message.
    void failedLikeRepaired_data()
    {
        QTest::addColumn<QString>("postId");
        QTest::addColumn<bool>("removeFirst"); // the post is deleted after it was listed
        QTest::newRow("no such post") << "nope" << false;
        QTest::newRow("post deleted meanwhile") << "gone" << true;
    }
    void failedLikeRepaired()
    {
        QFETCH(QString, postId);
        QFETCH(bool, removeFirst);
        if (removeFirst) {
            QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
                {taggedPost(postId, m_bert.id, day(6), {})}));
            const User carl = signUp(QStringLiteral("carl@example.com"));
            QVERIFY(insertRows(m_server, carl.token, QStringLiteral("post_likes"),
                {QJsonObject{{"post_id", postId}, {"user_id", carl.id}}}));
        }
        // No live feed: only the repair reads the numbers again.
        auto feed = std::make_unique<FeedController>(*m_services);
        await(feed->refreshPostsTask());
        QCOMPARE(feed->likes().count("b1"), 4);
        if (removeFirst) {
            QCOMPARE(feed->likes().count(postId), 1);
            QVERIFY(deletePost(m_bert, postId));
        }
        const int before = feed->likes().count(postId);

        QCoro::Task<> write = feed->toggleLikeTask(postId);
        QCOMPARE(feed->likes().count(postId), before + 1);
        QVERIFY(feed->likes().isLiked(postId));
        await(std::move(write));
        QTRY_VERIFY_WITH_TIMEOUT(!feed->likes().isLiked(postId), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(feed->likes().count(postId), 0, waitMs);
        QVERIFY(!feed->likes().counts().contains(postId));
        QCOMPARE(feed->likes().count("b1"), 4); // the rest is read again as stored
        QVERIFY(!feed->hasError());
        QCOMPARE(feed->errorText(), QString());
    }

    // Once the live feed has failed the error stays, while later lists still update the rows.
    void errorStaysAfterLaterList()
    {
        const auto feed = startedFeed();
        QVERIFY(feed);
        auto *stream = feed->findChild<FeedStream *>();
        QVERIFY(stream);
        QSignalSpy errors(feed.get(), &FeedController::errorChanged);
        Q_EMIT stream->failed(Error(QStringLiteral("Anslutningen bröts")));
        QVERIFY(feed->hasError());
        QCOMPARE(feed->errorText(), QStringLiteral("Anslutningen bröts"));
        QCOMPARE(errors.count(), 1);

        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {taggedPost("late", m_bert.id, day(9), {"ny"})}));
        const auto removeLate = qScopeGuard([this] { deletePost(m_bert, QStringLiteral("late")); });
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(*feed).value(0), QStringLiteral("late"), waitMs);
        QCOMPARE(feed->allTags(), (QStringList{"Sten", "ny", "sten", "ödla"}));
        await(feed->refreshPostsTask());
        QCOMPARE(shownIds(*feed).value(0), QStringLiteral("late"));
        QVERIFY(feed->hasError());
        QCOMPARE(feed->errorText(), QStringLiteral("Anslutningen bröts"));
        QCOMPARE(errors.count(), 1);
    }

    // A backend that cannot be reached: the feed's first read fails and shows its error;
    // refreshes fail silently and leave it as it is.
    void unreachableBackend()
    {
        QTemporaryDir store;
        auto client = makeClient(closedAddress(), m_server.publishableKey(), store.path());
        await(client->initialize());
        ServiceRegistry services;
        wireServices(services, *client);
        FeedController feed(services);
        QSignalSpy errors(&feed, &FeedController::errorChanged);
        feed.start();
        QVERIFY(errors.wait(waitMs));
        QVERIFY(feed.loaded());
        QVERIFY(feed.hasError());
        QVERIFY(!feed.errorText().isEmpty());
        const QString text = feed.errorText();

        QSignalSpy refreshing(&feed, &FeedController::refreshingChanged);
        await(feed.refreshPostsTask());
        await(feed.refreshSocialTask());
        QCOMPARE(refreshing.count(), 2); // on, then off again after the failure
        QVERIFY(!feed.refreshing());
        QCOMPARE(feed.errorText(), text);
        QCOMPARE(feed.visibleCount(), 0);
    }

    // A refresh replaces the posts (here without any live feed) and reads the numbers.
    void refreshReplacesThePosts()
    {
        FeedController feed(*m_services);
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {taggedPost("fresh", m_anna.id, day(8), {"nytt"})}));
        auto removeFresh = qScopeGuard([this] { deletePost(m_anna, QStringLiteral("fresh")); });
        QSignalSpy refreshing(&feed, &FeedController::refreshingChanged);
        QCoro::Task<> refresh = feed.refreshPostsTask();
        QVERIFY(feed.refreshing());
        QVERIFY(!feed.loaded());
        await(std::move(refresh));
        QVERIFY(!feed.refreshing());
        QCOMPARE(refreshing.count(), 2);
        QVERIFY(feed.loaded());
        QCOMPARE(shownIds(feed), (QStringList{"fresh", "a1", "b1", "a2", "b2", "b3"}));
        QCOMPARE(rowOf(feed, "b1").likeCount, 4); // read before the refresh ended
        QCOMPARE(rowOf(feed, "a1").commentCount, 2);

        // A second refresh after the post left: the list is replaced, not merged.
        removeFresh.dismiss();
        QVERIFY(deletePost(m_anna, QStringLiteral("fresh")));
        await(feed.refreshPostsTask());
        QCOMPARE(shownIds(feed), (QStringList{"a1", "b1", "a2", "b2", "b3"}));
        QCOMPARE(feed.allTags(), (QStringList{"Sten", "sten", "ödla"}));
    }

    // The display name follows the profile service.
    void usernameFollowsProfile()
    {
        auto &profiles = m_services->get<ProfileService>();
        profiles.reset();
        FeedController feed(*m_services);
        feed.start();
        QCOMPARE(feed.username(), QString());
        QSignalSpy username(&feed, &FeedController::usernameChanged);
        await(profiles.claim(QStringLiteral("Anna_S")));
        QCOMPARE(feed.username(), QStringLiteral("Anna_S"));
        QVERIFY(username.count() >= 1);
        profiles.reset();
        QCOMPARE(feed.username(), QString());
    }

    // The screen goes away while its requests are out: they end without touching it.
    void goneWhileRequestsAreOut()
    {
        auto *feed = new FeedController(*m_services);
        feed->start();
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(feed->refreshPostsTask());
        tasks.push_back(feed->refreshSocialTask());
        tasks.push_back(feed->toggleLikeTask(QStringLiteral("nope"))); // fails: no repair follows
        tasks.push_back(feed->toggleLikeTask(QStringLiteral("b2")));
        delete feed;
        for (QCoro::Task<> &task : tasks)
            await(std::move(task));
        // The like of b2 was still written; put it back.
        QCOMPARE(await(repo().fetchLikes({QStringLiteral("b2")})).count(QStringLiteral("b2")), 1);
        await(repo().setLike(QStringLiteral("b2"), false));
    }

    void signOutSignsTheClientOut()
    {
        const auto feed = startedFeed();
        QVERIFY(feed);
        QVERIFY(m_services->get<AuthService>().isLoggedIn());
        await(feed->signOutTask());
        QVERIFY(!m_services->get<AuthService>().isLoggedIn());
        QVERIFY(!m_client->auth().currentSession());
        // Nobody is signed in now: no post counts as one's own.
        QTRY_VERIFY(!rowOf(*feed, "a1").own);
    }
};

QTEST_MAIN(TestFeedController)
#include "tst_feed_controller.moc"
