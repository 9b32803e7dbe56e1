#include "feed_repo.h"
#include "feed_test_support.h"
#include "scene_state.h"
#include "screen_test_support.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "user_profile_screen.h"
#include "wire_recorder.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

namespace {

QJsonValue day(int d)
{
    return QStringLiteral("2025-03-%1T10:00:00Z").arg(d, 2, 10, QLatin1Char('0'));
}

} // namespace

// One user's discoveries against the real local server, read by the signed-in Anna through a
// relay that records (and can cut) every request. Bert has b1 (four likes of others, two
// comments) and b2, newer than both a trashed b3; Dora has one post, Carl none, Erik only a
// trashed one; Anna has a1.
class TestUserProfileController : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    std::unique_ptr<WireRecorder> m_wire;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    User m_anna;
    User m_bert;
    User m_carl;
    User m_dora;
    User m_erik;

    User signUp(const QString &email) { return test::signUp(m_server, email); }
    FeedRepo &repo() { return m_services->get<FeedRepo>(); }
    bool deletePost(const User &owner, const QString &id)
    {
        return test::deletePost(m_server, owner, id);
    }
    // Takes the signed-in user's like off a post again, whatever happened before; for clean-up.
    void unlike(const QString &postId)
    {
        m_wire->cutRequestsTo({});
        try {
            await(repo().setLike(postId, false));
        } catch (const Error &error) {
            qWarning(
                "Clean-up could not unlike %s: %s", qPrintable(postId), qPrintable(error.text()));
        }
    }
    // The backend paths requested since the last clear, in order, repeats in a row merged.
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const RecordedRequest &request : m_wire->requests()) {
            const QString path = QString::fromUtf8(request.path());
            if (path.startsWith(QLatin1String("/rest/")) && paths.value(paths.size() - 1) != path)
                paths << path;
        }
        return paths;
    }
    std::unique_ptr<UserProfileController> loadedProfile(const User &user, const QString &name)
    {
        auto profile = std::make_unique<UserProfileController>(*m_services);
        profile->setUserId(user.id);
        profile->setUsername(name);
        await(profile->loadTask());
        return profile;
    }
    // Cuts the line for requests whose target contains every one of `parts`.
    void cut(const QStringList &parts)
    {
        m_wire->cutRequestsTo([parts](const QByteArray &target) {
            const QString text = QString::fromUtf8(target);
            return std::all_of(parts.begin(), parts.end(),
                [&](const QString &part) { return text.contains(part); });
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
        m_client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        signInClient(*m_client, m_server, QStringLiteral("anna@example.com"));
        const auto session = m_client->auth().currentSession();
        QVERIFY(session);
        m_anna = {session->user.id, session->accessToken};
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);

        m_bert = signUp(QStringLiteral("bert@example.com"));
        m_carl = signUp(QStringLiteral("carl@example.com"));
        m_dora = signUp(QStringLiteral("dora@example.com"));
        m_erik = signUp(QStringLiteral("erik@example.com"));
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {postRow("b1", m_bert.id, day(4)), postRow("b2", m_bert.id, day(2)),
                postRow("b3", m_bert.id, day(5), true)}));
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {postRow("d1", m_dora.id, day(3))}));
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {postRow("e1", m_erik.id, day(3), true)}));
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {postRow("a1", m_anna.id, day(1))}));
        for (const User &liker : {m_bert, m_carl, m_dora, m_erik})
            QVERIFY(insertRows(m_server, liker.token, QStringLiteral("post_likes"),
                {QJsonObject{{"post_id", "b1"}, {"user_id", liker.id}}}));
        auto comment = [this](const QString &id) {
            return QJsonObject{{"id", id}, {"post_id", "b1"}, {"user_id", m_carl.id},
                {"username", "carl"}, {"body", "fin"}};
        };
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("comments"),
            {comment("c1"), comment("c2")}));
    }
    void cleanup() { m_wire->cutRequestsTo({}); }
    void cleanupTestCase()
    {
        m_services.reset();
        m_client.reset();
    }

    // The three reads, one after the other, shown together once all are in.
    void loadsInOrder()
    {
        UserProfileController profile(*m_services);
        profile.setUserId(m_bert.id);
        profile.setUsername(QStringLiteral("bert"));
        QCOMPARE(profile.title(), QStringLiteral("@bert"));
        QCOMPARE(profile.emptyText(), QStringLiteral("Inga inlägg från @bert"));
        QVERIFY(profile.loading());
        QSignalSpy loading(&profile, &UserProfileController::loadingChanged);
        QSignalSpy rowsAdded(profile.posts(), &QAbstractItemModel::rowsInserted);
        m_wire->clear();

        await(profile.loadTask());
        QCOMPARE(requestedPaths(),
            (QStringList{"/rest/v1/posts", "/rest/v1/post_likes", "/rest/v1/comments"}));
        QVERIFY(!profile.loading());
        QCOMPARE(loading.count(), 1);
        QCOMPARE(rowsAdded.count(), 1); // one redraw with every row
        QCOMPARE(shownIds(profile), (QStringList{"b1", "b2"})); // b3 is in the trash
        QCOMPARE(profile.count(), 2);
        QCOMPARE(profile.countText(), QStringLiteral("2 upptäckter"));
        QCOMPARE(rowOf(profile, "b1").likeCount, 4);
        QCOMPARE(rowOf(profile, "b1").commentCount, 2);
        QCOMPARE(rowOf(profile, "b2").likeCount, 0);
        QCOMPARE(rowOf(profile, "b2").commentCount, 0);
        QVERIFY(!rowOf(profile, "b1").liked);
        QVERIFY(!rowOf(profile, "b1").own);

        // A reload keeps the list on screen: loading never comes back.
        await(profile.loadTask());
        QVERIFY(!profile.loading());
        QCOMPARE(loading.count(), 1);
    }

    // How many discoveries a user has decides between the header with its count and the empty
    // text; the count word is the same for one.
    void counts_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("countText");
        QTest::newRow("no posts at all") << "carl" << QStringList{} << "0 upptäckter";
        QTest::newRow("only a trashed post") << "erik" << QStringList{} << "0 upptäckter";
        QTest::newRow("one post") << "dora" << QStringList{"d1"} << "1 upptäckter";
        QTest::newRow("own post, own row") << "anna" << QStringList{"a1"} << "1 upptäckter";
    }
    void counts()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, ids);
        QFETCH(QString, countText);
        const QHash<QString, User> users{
            {"anna", m_anna}, {"carl", m_carl}, {"dora", m_dora}, {"erik", m_erik}};
        const auto profile = loadedProfile(users.value(who), who);
        QVERIFY(!profile->loading());
        QCOMPARE(shownIds(*profile), ids);
        QCOMPARE(profile->count(), int(ids.size()));
        QCOMPARE(profile->countText(), countText);
        QCOMPARE(profile->emptyText(), QStringLiteral("Inga inlägg från @") + who);
        // Only the signed-in user's own post offers the trash.
        if (!ids.isEmpty())
            QCOMPARE(rowOf(*profile, ids.first()).own, who == QLatin1String("anna"));
    }

    // The like shows at once, from what is shown; the write then stores the same.
    void likeArithmetic_data()
    {
        QTest::addColumn<QString>("postId");
        QTest::addColumn<bool>("likedWithoutCount"); // shown liked although no count is held
        QTest::addColumn<QList<int>>("counts"); // before, after one press, after two
        QTest::newRow("no likes yet") << "b2" << false << QList<int>{0, 1, 0};
        QTest::newRow("four by others") << "b1" << false << QList<int>{4, 5, 4};
        QTest::newRow("liked, no count: not below 0") << "b2" << true << QList<int>{0, 0, 1};
    }
    void likeArithmetic()
    {
        QFETCH(QString, postId);
        QFETCH(bool, likedWithoutCount);
        QFETCH(QList<int>, counts);
        const auto profile = loadedProfile(m_bert, QStringLiteral("bert"));
        const auto unlikeAfter = qScopeGuard([&] { unlike(postId); });
        if (likedWithoutCount) {
            SceneState scene;
            QVERIFY(scene.userProfile(profile.get(),
                {{"likeCounts", QVariantMap{{"b1", 4}}}, {"likedByMe", QVariantList{postId}}}));
        }
        const bool likedFirst = likedWithoutCount;
        QCOMPARE(rowOf(*profile, postId).likeCount, counts[0]);
        QCOMPARE(rowOf(*profile, postId).liked, likedFirst);
        for (int press = 1; press <= 2; ++press) {
            const bool liked = (press == 1) != likedFirst;
            QSignalSpy changes(profile->posts(), &QAbstractItemModel::dataChanged);
            QCoro::Task<> write = profile->toggleLikeTask(postId);
            // Shown before the write is answered.
            QCOMPARE(rowOf(*profile, postId).likeCount, counts[press]);
            QCOMPARE(rowOf(*profile, postId).liked, liked);
            QCOMPARE(profile->likes().isLiked(postId), liked);
            QCOMPARE(changes.count(), 1);
            await(std::move(write));
            // What the server now holds is what was shown.
            await(profile->loadTask());
            QCOMPARE(rowOf(*profile, postId).likeCount, counts[press]);
            QCOMPARE(rowOf(*profile, postId).liked, liked);
        }
        QCOMPARE(rowOf(*profile, "b1").likeCount, postId == "b1" ? counts[2] : 4);
    }

    // A write that does not get through: a full load brings back what is stored.
    void failedLikeReloads_data()
    {
        QTest::addColumn<QString>("postId");
        QTest::addColumn<bool>("likedBefore");
        QTest::addColumn<bool>("deleteFirst"); // else the write's line is cut
        QTest::addColumn<int>("storedCount"); // -1: the post is gone
        QTest::newRow("like cut off") << "b1" << false << false << 4;
        QTest::newRow("unlike cut off") << "b2" << true << false << 1;
        QTest::newRow("post deleted meanwhile") << "gone" << false << true << -1;
    }
    void failedLikeReloads()
    {
        QFETCH(QString, postId);
        QFETCH(bool, likedBefore);
        QFETCH(bool, deleteFirst);
        QFETCH(int, storedCount);
        if (deleteFirst)
            QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
                {postRow(postId, m_bert.id, day(9))}));
        const auto removePost = qScopeGuard([&] {
            if (deleteFirst)
                deletePost(m_bert, postId);
        });
        if (likedBefore)
            await(repo().setLike(postId, true));
        const auto unlikeAfter = qScopeGuard([&] { unlike(postId); });
        const auto profile = loadedProfile(m_bert, QStringLiteral("bert"));
        const int before = rowOf(*profile, postId).likeCount;
        QVERIFY(before >= 0);
        QCOMPARE(rowOf(*profile, postId).liked, likedBefore);
        if (deleteFirst) {
            QVERIFY(deletePost(m_bert, postId));
        } else {
            // Only the write: the load after it reads the likes again.
            m_wire->cutRequestsTo([](const QByteArray &target) {
                return target.startsWith("/rest/v1/post_likes") && !target.contains("select=");
            });
        }

        const int cutsBefore = m_wire->cutCount();
        QCoro::Task<> write = profile->toggleLikeTask(postId);
        QCOMPARE(rowOf(*profile, postId).liked, !likedBefore);
        QCOMPARE(rowOf(*profile, postId).likeCount, before + (likedBefore ? -1 : 1));
        await(std::move(write));
        QCOMPARE(m_wire->cutCount() > cutsBefore, !deleteFirst);
        QCOMPARE(rowOf(*profile, postId).likeCount, storedCount);
        QCOMPARE(profile->likes().isLiked(postId), likedBefore);
        QCOMPARE(shownIds(*profile).contains(postId), storedCount >= 0);
        QCOMPARE(rowOf(*profile, "b1").likeCount, 4);
    }

    // A read that fails keeps what was shown (on the first load: nothing) and reads no further.
    void failedLoadKeepsState_data()
    {
        QTest::addColumn<QString>("cutPath");
        QTest::addColumn<bool>("first");
        QTest::addColumn<QStringList>("requested"); // of a later load, up to the failure
        const QString posts = QStringLiteral("/rest/v1/posts");
        const QString likes = QStringLiteral("/rest/v1/post_likes");
        QTest::newRow("posts, first load") << posts << true << QStringList{};
        QTest::newRow("likes, first load") << likes << true << QStringList{posts};
        QTest::newRow("comments, first load")
            << "/rest/v1/comments" << true << QStringList{posts, likes};
        QTest::newRow("posts, reload") << posts << false << QStringList{};
        QTest::newRow("likes, reload") << likes << false << QStringList{posts};
        QTest::newRow("comments, reload")
            << "/rest/v1/comments" << false << QStringList{posts, likes};
    }
    void failedLoadKeepsState()
    {
        QFETCH(QString, cutPath);
        QFETCH(bool, first);
        QFETCH(QStringList, requested);
        auto profile = std::make_unique<UserProfileController>(*m_services);
        profile->setUserId(m_bert.id);
        profile->setUsername(QStringLiteral("bert"));
        if (!first)
            await(profile->loadTask());
        const QStringList idsBefore = shownIds(*profile);
        const LikeData likesBefore = profile->likes();
        const auto countsBefore = profile->commentCounts();

        // The stored state moves on, but the load cannot see it.
        QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
            {postRow("late", m_bert.id, day(20))}));
        const auto removeLate = qScopeGuard([this] { deletePost(m_bert, QStringLiteral("late")); });
        await(repo().setLike(QStringLiteral("b2"), true));
        const auto unlikeAfter = qScopeGuard([this] { unlike(QStringLiteral("b2")); });
        cut({cutPath + QLatin1Char('?')});
        m_wire->clear();
        QSignalSpy loading(profile.get(), &UserProfileController::loadingChanged);
        const int cutsBefore = m_wire->cutCount();

        await(profile->loadTask());
        QVERIFY(m_wire->cutCount() > cutsBefore);
        QCOMPARE(requestedPaths(), requested);
        QVERIFY(!profile->loading());
        QCOMPARE(loading.count(), first ? 1 : 0);
        QCOMPARE(shownIds(*profile), idsBefore);
        QCOMPARE(idsOf(profile->allPosts()), idsBefore);
        QCOMPARE(profile->count(), int(idsBefore.size()));
        QCOMPARE(profile->likes(), likesBefore);
        QCOMPARE(profile->commentCounts(), countsBefore);
        QCOMPARE(shownIds(*profile).isEmpty(), first);

        // With the line whole again the next load shows it all.
        m_wire->cutRequestsTo({});
        await(profile->loadTask());
        QCOMPARE(shownIds(*profile), (QStringList{"late", "b1", "b2"}));
        QVERIFY(rowOf(*profile, "b2").liked);
    }

    // Made by QML as the page makes it: the user set, the first load starts by itself.
    void madeByQml()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/"));
        m_services->attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Lykoro
            UserProfileController {
                property string seen: [title, emptyText, countText, loading, count,
                    posts.count].join("|")
            })",
            QUrl(QStringLiteral("file:///Profile.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"userId", m_dora.id}, {"username", QStringLiteral("dora")}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("seen").toString(),
            QStringLiteral("@dora|Inga inlägg från @dora|0 upptäckter|true|0|0"));
        QTRY_COMPARE_WITH_TIMEOUT(object->property("seen").toString(),
            QStringLiteral("@dora|Inga inlägg från @dora|1 upptäckter|false|1|1"), 20000);
    }

    // The screen goes away while its requests are out: they end without touching it.
    void goneWhileRequestsAreOut()
    {
        auto *profile = new UserProfileController(*m_services);
        profile->setUserId(m_bert.id);
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(profile->loadTask());
        tasks.push_back(profile->toggleLikeTask(QStringLiteral("nope"))); // fails, would load
        tasks.push_back(profile->toggleLikeTask(QStringLiteral("b2")));
        delete profile;
        for (QCoro::Task<> &task : tasks)
            await(std::move(task));
        // The like of b2 was still written; put it back.
        QCOMPARE(await(repo().fetchLikes({QStringLiteral("b2")})).count(QStringLiteral("b2")), 1);
        await(repo().setLike(QStringLiteral("b2"), false));
    }
};

QTEST_MAIN(TestUserProfileController)
#include "tst_user_profile_controller.moc"
