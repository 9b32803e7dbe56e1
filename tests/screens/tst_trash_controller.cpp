/*
 * Tests a trash screen controller against a local server reached through a relay that records
 * every request and can drop those matching a predicate. initTestCase builds the relay, points
 * Anna's client at it, signs her in and wires the services. Each test puts its own trashed posts
 * in the store directly on the server, builds a TrashController, awaits its tasks and checks
 * items, rows, loading changes and the relay's log. A scope guard deletes those posts afterwards,
 * and cleanup lifts any cut so the next test's requests get through.
 */
#include "feed_repo.h"
#include "feed_test_support.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "trash_screen.h"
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

// Builds the time handed to postRow; the day is zero-padded to two digits, so day(4) yields "04".
// A higher day is a later post, and the tests expect later posts first: s2 before s1.
QJsonValue day(int d)
{
    return QStringLiteral("2025-04-%1T10:00:00Z").arg(d, 2, 10, QLatin1Char('0'));
}

QStringList shownIds(const TrashController &trash)
{
    return idsOf(trash.items());
}

// The loading states a controller went through, in order.
struct LoadingTrail {
    QList<bool> states;
    // Starts empty, so it holds only the changes made after the trail exists; the controller is
    // the connection's context object.
    explicit LoadingTrail(TrashController &trash)
    {
        QObject::connect(&trash, &TrashController::loadingChanged, &trash,
            [this, &trash] { states << trash.loading(); });
    }
};

} // namespace

// The trash of the signed-in Anna against the real local server, through a relay that records
// (and can cut) every request. Each test puts its own posts in the trash.
class TestTrashController : public QObject {
    Q_OBJECT

private:
    // Answers directly; the client talks to it only through m_wire.
    TestServer m_server;
    std::unique_ptr<WireRecorder> m_wire;
    // Gives Anna's client its own storage folder, apart from the one in withoutSignedInUser.
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    QString m_annaId;
    QString m_annaToken;

    FeedRepo &repo() { return m_services->get<FeedRepo>(); }
    // Puts a post of Anna's straight into the trash; `extra` overrides columns.
    bool trashed(const QString &id, int d, const QJsonObject &extra = {})
    {
        QJsonObject row = postRow(id, m_annaId, day(d), true);
        // Keys in extra replace postRow's columns of the same name, e.g. a null caption or a video
        // media_type.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row.insert(it.key(), it.value());
        // Returns whether the insert succeeded, so callers wrap it in QVERIFY.
        return insertRows(m_server, m_annaToken, QStringLiteral("posts"), {row});
    }
    // The post's row as its owner reads it, trashed or not (empty when it is gone).
    QJsonArray storedRow(const QString &id)
    {
        return readRows(m_server, m_annaToken, QStringLiteral("posts"), "select=*&id=eq." + id);
    }
    void remove(const QString &id)
    {
        // Goes straight to the server with Anna's token, not through the relay, so cleanup is
        // neither recorded nor cut. It is also called for ids that may never have been inserted,
        // such as "elsewhere".
        m_server.send("DELETE", QStringLiteral("/rest/v1/posts?id=eq.") + id, {},
            m_server.headers(m_annaToken));
    }
    void cutTargetsContaining(const QByteArray &part)
    {
        // Matches on a substring of the request target, e.g. "id=eq.f" or "trashed=eq.true".
        m_wire->cutRequestsTo([part](const QByteArray &target) { return target.contains(part); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        // The relay must exist before the client, since the client is given the relay's URL rather
        // than the server's.
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
        m_client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        signInClient(*m_client, m_server, QStringLiteral("anna@example.com"));
        const auto session = m_client->auth().currentSession();
        QVERIFY(session);
        m_annaId = session->user.id;
        m_annaToken = session->accessToken;
        // Services are wired only after sign-in, so they start from Anna's session.
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
    }
    // An empty predicate lifts any cut left by a test.
    void cleanup() { m_wire->cutRequestsTo({}); }
    void cleanupTestCase()
    {
        // The registry goes first because it was wired from a reference to the client.
        m_services.reset();
        m_client.reset();
    }

    // The title is the caption when there is one, else what kind of media the post holds.
    void titles_data()
    {
        QTest::addColumn<QJsonObject>("columns");
        QTest::addColumn<QString>("title");
        const QString url = QStringLiteral("http://example.invalid/x.jpg");
        QTest::newRow("photo with caption")
            << QJsonObject{{"caption", "Sten vid vägen, mossig och full av lavar"}}
            << "Sten vid vägen, mossig och full av lavar";
        QTest::newRow("photo without caption")
            << QJsonObject{{"caption", QJsonValue::Null}} << "Foto";
        // An empty caption counts as none, as a null one does.
        QTest::newRow("photo, empty caption") << QJsonObject{{"caption", ""}} << "Foto";
        QTest::newRow("photo with thumbnail")
            << QJsonObject{{"caption", QJsonValue::Null}, {"thumb_url", url}} << "Foto";
        QTest::newRow("video without caption")
            << QJsonObject{{"media_type", "video"}, {"caption", QJsonValue::Null}} << "Video";
        QTest::newRow("video, empty caption")
            << QJsonObject{{"media_type", "video"}, {"caption", ""}, {"thumb_url", url}} << "Video";
        QTest::newRow("video with caption")
            << QJsonObject{{"media_type", "video"}, {"caption", "Ödlan"}} << "Ödlan";
        // The media type is matched case-sensitively: "VIDEO" falls back to the photo title.
        QTest::newRow("media type in capitals is no video")
            << QJsonObject{{"media_type", "VIDEO"}} << "Foto";
    }
    void titles()
    {
        QFETCH(QJsonObject, columns);
        QFETCH(QString, title);
        // Gives each data row its own post, e.g. "photo with caption" becomes
        // "title-photo-with-caption".
        const QString id = QStringLiteral("title-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '-');
        QVERIFY(trashed(id, 1, columns));
        const auto removeAfter = qScopeGuard([&] { remove(id); });
        TrashController trash(*m_services);
        await(trash.loadTask());
        // The post is looked up by position rather than assumed to be first.
        const qsizetype at = shownIds(trash).indexOf(id);
        QVERIFY(at >= 0);
        // The static titleOf and the "title" in rows must agree, and the row carries the Post
        // itself under "post".
        QCOMPARE(TrashController::titleOf(trash.items().at(at)), title);
        const QVariantMap row = trash.rows().at(at).toMap();
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("id").toString(), id);
        QCOMPARE(row.value("post").value<Post>().id(), id);
    }

    // Every load shows the spinner first, also when the list is already there.
    void everyLoadShowsTheSpinner()
    {
        QVERIFY(trashed("s1", 2));
        QVERIFY(trashed("s2", 3));
        const auto removeAfter = qScopeGuard([&] {
            remove("s1");
            remove("s2");
        });
        TrashController trash(*m_services);
        // A fresh controller is already loading, with nothing shown, before any task is awaited.
        QVERIFY(trash.loading());
        QCOMPARE(trash.count(), 0);
        LoadingTrail trail(trash);
        await(trash.loadTask());
        // The trail was made after construction, so the first load records only its end.
        QCOMPARE(trail.states, QList<bool>{false});
        QCOMPARE(shownIds(trash), (QStringList{"s2", "s1"}));
        QCOMPARE(trash.count(), 2);

        QCoro::Task<> again = trash.loadTask();
        // Starting a reload sets loading at once, while the old list stays visible until the
        // answer.
        QVERIFY(trash.loading()); // before the answer
        QCOMPARE(shownIds(trash), (QStringList{"s2", "s1"}));
        await(std::move(again));
        QCOMPARE(trail.states, (QList<bool>{false, true, false}));
    }

    // A restore or a deletion takes the post out of the trash, then the list is read again.
    void restoreAndDelete_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::newRow("restore") << true;
        QTest::newRow("delete for good") << false;
    }
    void restoreAndDelete()
    {
        QFETCH(bool, restore);
        QVERIFY(trashed("keep", 4));
        QVERIFY(trashed("x", 5));
        const auto removeAfter = qScopeGuard([&] {
            remove("keep");
            remove("x");
        });
        TrashController trash(*m_services);
        await(trash.loadTask());
        QCOMPARE(shownIds(trash), (QStringList{"x", "keep"}));
        LoadingTrail trail(trash);
        m_wire->clear();

        await(restore ? trash.restoreTask("x") : trash.deleteForeverTask("x"));
        // The only loading changes come from the re-read after the action.
        QCOMPARE(trail.states, (QList<bool>{true, false}));
        QCOMPARE(shownIds(trash), QStringList{"keep"});
        const QStringList mine = idsOf(await(repo().postsByUser(m_annaId)));
        QCOMPARE(mine.contains("x"), restore);
        // A deletion removes the row even for its owner; a restore keeps it with trashed cleared.
        QCOMPARE(storedRow("x").size(), restore ? 1 : 0);
        if (restore)
            QCOMPARE(storedRow("x").at(0)["trashed"].toBool(), false);
        QVERIFY(!mine.contains("keep"));
    }

    // A restore or deletion that fails changes nothing on screen and loads nothing; one asked
    // for a post the screen does not show sends nothing at all.
    void failedActionChangesNothing_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("postId");
        QTest::newRow("restore cut off") << true << "f";
        QTest::newRow("delete cut off") << false << "f";
        QTest::newRow("restore, post not shown") << true << "elsewhere";
        QTest::newRow("delete, post not shown") << false << "elsewhere";
    }
    void failedActionChangesNothing()
    {
        QFETCH(bool, restore);
        QFETCH(QString, postId);
        QVERIFY(trashed("f", 6));
        const auto removeAfter = qScopeGuard([&] { remove("f"); });
        TrashController trash(*m_services);
        await(trash.loadTask());
        QCOMPARE(shownIds(trash), QStringList{"f"});
        // "elsewhere" is trashed after the list was read, so the controller does not know it; for
        // "f" the request is cut instead.
        if (postId == QLatin1String("elsewhere")) {
            // Trashed after the list was read: not on screen.
            QVERIFY(trashed(postId, 7));
        } else {
            cutTargetsContaining("id=eq." + postId.toUtf8());
        }
        const auto removeElsewhere = qScopeGuard([&] { remove("elsewhere"); });
        LoadingTrail trail(trash);
        QSignalSpy items(&trash, &TrashController::itemsChanged);
        m_wire->clear();
        const int cutsBefore = m_wire->cutCount();

        await(restore ? trash.restoreTask(postId) : trash.deleteForeverTask(postId));
        // A cut request is dropped before it is recorded, and a post the screen does not show
        // sends nothing, so in both cases the log stays empty.
        QVERIFY(m_wire->requests().isEmpty()); // none reached the server
        // The cut counter rises only when a request was actually attempted, which is only for "f".
        QCOMPARE(m_wire->cutCount() > cutsBefore, postId == QLatin1String("f"));
        QVERIFY(trail.states.isEmpty());
        QCOMPARE(items.count(), 0);
        QCOMPARE(shownIds(trash), QStringList{"f"});
        QVERIFY(!trash.loading());
        // Still in the trash, both of them.
        m_wire->cutRequestsTo({});
        // Read after the cut is lifted, so the check sees the server's state.
        const QStringList stored = idsOf(await(repo().trashList()));
        QVERIFY(stored.contains("f"));
        QCOMPARE(stored.contains("elsewhere"), postId == QLatin1String("elsewhere"));
    }

    // A load that fails ends the spinner and keeps the previous list (on the first load, none).
    void failedLoadKeepsTheList_data()
    {
        QTest::addColumn<bool>("first");
        QTest::newRow("first load") << true;
        QTest::newRow("reload") << false;
    }
    void failedLoadKeepsTheList()
    {
        QFETCH(bool, first);
        QVERIFY(trashed("k1", 8));
        const auto removeAfter = qScopeGuard([&] {
            remove("k1");
            remove("k2");
        });
        TrashController trash(*m_services);
        // On the first-load row the controller is still in its constructor's loading state when
        // the failing load runs.
        if (!first)
            await(trash.loadTask());
        const QStringList before = shownIds(trash);
        QVERIFY(trashed("k2", 9));
        // Cuts only the trash list query, made after k2 exists, so a successful read would have
        // shown it.
        cutTargetsContaining("trashed=eq.true");
        LoadingTrail trail(trash);
        const int cutsBefore = m_wire->cutCount();

        await(trash.loadTask());
        QVERIFY(m_wire->cutCount() > cutsBefore);
        // A failed load still ends with loading false; on the first load it was already true, so
        // only false is recorded.
        QCOMPARE(trail.states, first ? QList<bool>{false} : (QList<bool>{true, false}));
        QCOMPARE(shownIds(trash), before);
        // The previous list is kept: nothing on a first load, k1 alone on a reload.
        QCOMPARE(trash.count(), first ? 0 : 1);

        m_wire->cutRequestsTo({});
        await(trash.loadTask());
        // Once the cut is lifted, the same controller loads again and shows both posts, newest
        // first.
        QCOMPARE(shownIds(trash), (QStringList{"k2", "k1"}));
    }

    // Nobody signed in: the trash is empty, without asking the backend.
    void withoutSignedInUser()
    {
        QTemporaryDir store;
        // A fresh store holds no session, so this client is not signed in.
        auto client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), store.path());
        await(client->initialize());
        ServiceRegistry services;
        wireServices(services, *client);
        QVERIFY(trashed("n1", 10));
        const auto removeAfter = qScopeGuard([&] { remove("n1"); });
        TrashController trash(services);
        // Only requests made by the load itself are checked.
        m_wire->clear();
        await(trash.loadTask());
        QVERIFY(!trash.loading());
        QCOMPARE(trash.count(), 0);
        // Even with n1 in the trash, the load reads no posts.
        QVERIFY(m_wire->requestsTo("/rest/v1/posts").isEmpty());
    }

    // Made by QML as the page makes it: the first load starts by itself.
    void madeByQml()
    {
        QVERIFY(trashed("q1", 11, {{"caption", "I papperskorgen"}}));
        const auto removeAfter = qScopeGuard([&] { remove("q1"); });
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/"));
        // Makes the services available to objects that QML creates in this engine.
        m_services->attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Lykoro
            TrashController {
                property string seen: [loading, count,
                    rows.map(r => r.id + ":" + r.title + ":" + r.post.caption).join(",")].join("|")
            })",
            QUrl(QStringLiteral("file:///Trash.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // Right after creation the controller is loading, with no rows.
        QCOMPARE(object->property("seen").toString(), QStringLiteral("true|0|"));
        // The first load starts without any call from the test; the wait allows up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(object->property("seen").toString(),
            QStringLiteral("false|1|q1:I papperskorgen:I papperskorgen"), 20000);
    }

    // The screen goes away while a restore is out: the restore still happens, nothing else.
    void goneWhileRequestsAreOut()
    {
        QVERIFY(trashed("g1", 12));
        const auto removeAfter = qScopeGuard([&] { remove("g1"); });
        // Allocated on the heap so it can be deleted while its tasks are still running.
        auto *trash = new TrashController(*m_services);
        await(trash->loadTask());
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(trash->restoreTask("g1"));
        tasks.push_back(trash->loadTask());
        // The controller is deleted before either task finishes; the tasks are awaited afterwards.
        delete trash;
        for (QCoro::Task<> &task : tasks)
            await(std::move(task));
        // The restore still reached the server: g1 is again among Anna's posts.
        QVERIFY(idsOf(await(repo().postsByUser(m_annaId))).contains("g1"));
    }
};

QTEST_MAIN(TestTrashController)
#include "tst_trash_controller.moc"
