// The live query against the real local server over HTTP and WebSocket.
#include "embedded_server.h"
#include "file_session_store.h"
#include "live_query.h"
#include "realtime_client.h"
#include "realtime_test_util.h"
#include "supabase_client.h"
#include "test_server.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace lykoro;
using namespace lykoro::test;

// Registers phoenix::Encoding with the meta-type system so it can travel through a QTest data
// column and QFETCH.
Q_DECLARE_METATYPE(lykoro::phoenix::Encoding)

namespace {

// A 30 s ceiling for each QTRY wait, since each step crosses HTTP and the realtime socket before
// the list moves.
constexpr int waitMs = 30000;

QJsonObject post(const QString &id, const QString &userId, const QString &createdAt)
{
    // The caption comes from the id so rows stay distinguishable. An empty createdAt leaves the
    // column out of the insert.
    QJsonObject row{{"id", id}, {"user_id", userId}, {"caption", QString("Fynd " + id)}};
    if (!createdAt.isEmpty())
        row.insert("created_at", createdAt);
    return row;
}

struct SignedIn {
    QString token;
    QString userId;
};

// Missing fields give empty strings, which the callers catch with an isEmpty check on the token.
SignedIn signIn(TestServer &server, const QString &email)
{
    const QJsonObject session = server.signIn(email);
    return {session.value("access_token").toString(),
        session.value("user").toObject().value("id").toString()};
}

} // namespace

class TestLiveQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs the same scenario under both realtime wire encodings.
    void deliversInsertUpdateDelete_data()
    {
        QTest::addColumn<phoenix::Encoding>("encoding");
        QTest::newRow("vsn 2.0.0") << phoenix::Encoding::V2;
        QTest::newRow("vsn 1.0.0") << phoenix::Encoding::V1;
    }
    void deliversInsertUpdateDelete()
    {
        QFETCH(phoenix::Encoding, encoding);
        // Each test starts its own server, so rows from one test never show up in another.
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        QVERIFY(!anna.token.isEmpty());
        QJsonArray initial{post("p1", anna.userId, "2025-01-01T10:00:00.000000+00:00"),
            post("p2", anna.userId, "2025-01-02T10:00:00.000000+00:00")};
        // Written with the service token before the query exists, so these rows come through the
        // first read, not the change feed.
        QCOMPARE(insertPosts(server, server.serviceToken(), initial), 2);

        RealtimeClient realtime(server.baseUrl(), server.publishableKey());
        realtime.setEncoding(encoding);
        realtime.setAccessToken(anna.token);
        QNetworkAccessManager network;
        auto reads = std::make_shared<FetchCounter>();
        const QUrl base = server.baseUrl();
        // counted wraps the fetch so the test can tell fresh reads apart from change-feed updates.
        // The fixed base lambda suffices because this server never moves.
        LiveQuery query(feedShape(),
            counted(reads,
                postsFetch(
                    &network, [base] { return base; }, server.publishableKey(), anna.token, 300)),
            realtime);
        LiveRecorder recorder(&query);

        // The first read, then the read that follows the join; from here on only the change
        // feed can move the list.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p2,p1"), waitMs);
        // finished reaching 2 means both the first read and the read after the join have
        // completed.
        QTRY_COMPARE_WITH_TIMEOUT(reads->finished, 2, waitMs);
        QCOMPARE(recorder.lists.size(), 1); // the second read found the same rows

        // p3 carries the newest created_at, so it must appear at the head of the list.
        QVERIFY(!insertPost(server, server.serviceToken(),
            post("p3", anna.userId, "2025-01-03T10:00:00.000000+00:00"))
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p3,p2,p1"), waitMs);

        QCOMPARE(updatePost(server, anna.token, "p1", {{"caption", "Ny text"}}), 200);
        // p1 is the oldest and stays third; only its caption changes, so the check reads index 2
        // rather than the id order.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.last().at(2).toObject().value("caption").toString(),
            QStringLiteral("Ny text"), waitMs);

        // Moving p2's date to February makes it the newest, so this update must reorder the list,
        // not just replace a row in place.
        QCOMPARE(updatePost(server, server.serviceToken(), "p2",
                     {{"created_at", "2025-02-01T10:00:00.000000+00:00"}}),
            200);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p2,p3,p1"), waitMs);

        // With p3 gone, p2 (February) still leads p1.
        QCOMPARE(deletePost(server, anna.token, "p3"), 200);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p2,p1"), waitMs);

        // Moving a post to the trash takes it out of the list; restoring brings it back.
        QCOMPARE(updatePost(server, anna.token, "p1", {{"trashed", true}}), 200);
        // feedShape keeps only trashed = false, so trashing p1 leaves p2 alone.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p2"), waitMs);
        QCOMPARE(updatePost(server, anna.token, "p1", {{"trashed", false}}), 200);
        // Restoring p1 puts it back at its date position behind p2.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p2,p1"), waitMs);

        QCOMPARE(reads->started, 2); // every step came over the change feed
        QVERIFY(recorder.errors.isEmpty());
        QVERIFY(query.isActive());
        // The query's own rows equal the last emitted list, so the recorder missed no final state.
        QCOMPARE(query.rows(), recorder.last());
    }

    void keepsThe300Newest()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        QJsonArray rows;
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
        // Ids are zero-padded to three digits (i = 7 gives p007), one minute apart, so p299 is the
        // newest and id order matches date order.
        for (int i = 0; i < 300; ++i) {
            rows.append(post(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), anna.userId,
                start.addSecs(60 * i).toString(Qt::ISODate)));
        }
        QCOMPARE(insertPosts(server, server.serviceToken(), rows), 300);
        // A post without a date sorts after all dated ones: outside a full list.
        QVERIFY(
            !insertPost(server, server.serviceToken(), post("undated", anna.userId, {})).isEmpty());
        // Explicitly nulls created_at so the row has no date; nullslast in the read then places it
        // after all 300 dated rows, beyond the limit.
        QCOMPARE(updatePost(
                     server, server.serviceToken(), "undated", {{"created_at", QJsonValue::Null}}),
            200);

        RealtimeClient realtime(server.baseUrl(), server.publishableKey());
        realtime.setAccessToken(anna.token);
        QNetworkAccessManager network;
        auto reads = std::make_shared<FetchCounter>();
        const QUrl base = server.baseUrl();
        LiveQuery query(feedShape(300),
            counted(reads,
                postsFetch(
                    &network, [base] { return base; }, server.publishableKey(), anna.token, 300)),
            realtime);
        LiveRecorder recorder(&query);
        QTRY_COMPARE_WITH_TIMEOUT(reads->finished, 2, waitMs);
        // A full list of 300: the undated 301st row falls outside it.
        QCOMPARE(recorder.last().size(), 300);
        QCOMPARE(recorder.last().first().toObject().value("id").toString(), QStringLiteral("p299"));
        QCOMPARE(recorder.last().last().toObject().value("id").toString(), QStringLiteral("p000"));

        // The 2026 date puts the new post first; since the list stays at 300, p000 must drop off
        // the end.
        QVERIFY(!insertPost(
            server, server.serviceToken(), post("newest", anna.userId, "2026-01-01T00:00:00Z"))
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.last().first().toObject().value("id").toString(),
            QStringLiteral("newest"), waitMs);
        const QJsonArray list = recorder.last();
        QCOMPARE(list.size(), 300);
        // Every dated row shifts by one: p299 moves to index 1 and p001 becomes the tail.
        QCOMPARE(list.at(1).toObject().value("id").toString(), QStringLiteral("p299"));
        QCOMPARE(list.last().toObject().value("id").toString(), QStringLiteral("p001"));
        QVERIFY(!recorder.lastIds().contains("p000"));
        QVERIFY(!recorder.lastIds().contains("undated"));

        // Deleting a shown post lets the oldest kept one back in.
        QCOMPARE(deletePost(server, anna.token, "p150"), 200);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.lastIds().contains("p150"), waitMs);
        QCOMPARE(recorder.last().size(), 300);
        // The list refills to 300 with p000, not the undated row, because nulls sort last.
        QCOMPARE(recorder.last().last().toObject().value("id").toString(), QStringLiteral("p000"));
        // started stays at 2, so p000's return came without a fresh read.
        QCOMPARE(reads->started, 2);
    }

    void catchesUpAfterReconnect()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        QVERIFY(!insertPost(
            server, server.serviceToken(), post("p1", anna.userId, "2025-01-01T00:00:00Z"))
                     .isEmpty());

        RealtimeClient realtime(server.baseUrl(), server.publishableKey());
        realtime.setAccessToken(anna.token);
        QNetworkAccessManager network;
        auto reads = std::make_shared<FetchCounter>();
        const QUrl base = server.baseUrl();
        LiveQuery query(feedShape(),
            counted(reads,
                postsFetch(
                    &network, [base] { return base; }, server.publishableKey(), anna.token, 300)),
            realtime);
        LiveRecorder recorder(&query);
        QTRY_COMPARE_WITH_TIMEOUT(reads->finished, 2, waitMs);
        QCOMPARE(recorder.lastIds(), QStringLiteral("p1"));

        // Dropping the socket by hand simulates a lost link while the HTTP side stays up.
        realtime.disconnectSocket();
        QVERIFY(!realtime.isConnected());
        // Written while the socket is away: only a fresh read can bring it.
        QVERIFY(!insertPost(
            server, server.serviceToken(), post("p2", anna.userId, "2025-01-02T00:00:00Z"))
                     .isEmpty());
        // After the reconnect, a read must run to bring in p2, because the change feed never
        // carried it.
        realtime.connectSocket();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p2,p1"), waitMs);
        // Exactly one extra read: the two at start plus one after the reconnect.
        QCOMPARE(reads->started, 3);

        // And the change feed works again.
        QVERIFY(!insertPost(
            server, server.serviceToken(), post("p3", anna.userId, "2025-01-03T00:00:00Z"))
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p3,p2,p1"), waitMs);
        QVERIFY(recorder.errors.isEmpty());
    }

    void recoversAfterServerRestart()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        QVERIFY(!insertPost(
            server, server.serviceToken(), post("p1", anna.userId, "2025-01-01T00:00:00Z"))
                     .isEmpty());
        const QUrl firstBase = server.baseUrl();
        const QString key = server.publishableKey();

        RealtimeClient realtime(firstBase, key);
        realtime.setAccessToken(anna.token);
        QSignalSpy connection(&realtime, &RealtimeClient::connectedChanged);
        QNetworkAccessManager network;
        auto reads = std::make_shared<FetchCounter>();
        // The fetch keeps the first address; this works only because the restarted server binds to
        // that same port below.
        LiveQuery query(feedShape(),
            counted(reads,
                postsFetch(
                    &network, [firstBase] { return firstBase; }, key, anna.token, 300)),
            realtime);
        LiveRecorder recorder(&query);
        QTRY_COMPARE_WITH_TIMEOUT(reads->finished, 2, waitMs);
        QCOMPARE(recorder.lastIds(), QStringLiteral("p1"));

        // The server goes away. While it is down, another server on the same data writes a post
        // that the change feed never reports.
        server.stop();
        // Waits until the realtime client notices the loss before another server touches the data.
        QTRY_VERIFY_WITH_TIMEOUT(!realtime.isConnected(), waitMs);
        // The side server reuses the stopped server's data directory, so it knows anna and p1 and
        // issues the same key, as checked below.
        server::ServerOptions options;
        options.dataDir = server.dataDir();
        options.printCodes = false;
        {
            // Scoped so the side server shuts down before the first port is bound again.
            server::EmbeddedServer side(options);
            QString error;
            QVERIFY2(side.start(&error), qPrintable(error));
            QCOMPARE(side.publishableKey(), key);
            HttpClient http;
            // Sent with HttpClient to the side server's own address using anna's token, so only a
            // later read can surface p2.
            const HttpResult written
                = http.send("POST", QUrl(side.baseUrl().toString() + "/rest/v1/posts"),
                    QJsonDocument(post("p2", anna.userId, "2025-01-02T00:00:00Z"))
                        .toJson(QJsonDocument::Compact),
                    {{"apikey", key.toUtf8()},
                        {"Authorization", QByteArray("Bearer " + anna.token.toUtf8())},
                        {"Content-Type", "application/json"}});
            QCOMPARE(written.status, 201);
        }

        // Back on the first address.
        options.port = quint16(firstBase.port());
        // The port is set only now, so the side server above ran without it.
        server::EmbeddedServer back(options);
        QString error;
        QVERIFY2(back.start(&error), qPrintable(error));
        // The live query and the realtime client still point at firstBase, so the restarted server
        // must match it exactly.
        QCOMPARE(back.baseUrl(), firstBase);

        // p2 can only arrive through a fresh read after the realtime client reconnects.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p2,p1"), waitMs);
        QVERIFY(realtime.isConnected());
        // At least one read past the two at start; the exact count can vary with how the reconnect
        // unfolds.
        QVERIFY(reads->started >= 3);

        HttpClient http;
        const HttpResult written = http.send("POST", QUrl(firstBase.toString() + "/rest/v1/posts"),
            QJsonDocument(post("p3", anna.userId, "2025-01-03T00:00:00Z"))
                .toJson(QJsonDocument::Compact),
            {{"apikey", key.toUtf8()},
                {"Authorization", QByteArray("Bearer " + anna.token.toUtf8())},
                {"Content-Type", "application/json"}});
        QCOMPARE(written.status, 201);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p3,p2,p1"), waitMs);
        // A lost connection that heals is not a failure of the query.
        QVERIFY(recorder.errors.isEmpty());
        QVERIFY(connection.count() >= 3); // up, down, up again
    }

    void failedFirstReadEnds()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        RealtimeClient realtime(server.baseUrl(), server.publishableKey());
        realtime.setAccessToken(anna.token);
        QNetworkAccessManager network;
        const QUrl base = server.baseUrl();
        const QString key = server.publishableKey();

        auto broken = std::make_shared<FetchCounter>();
        // The fetch targets a table that does not exist, so the first read gets an error answer
        // that readRows throws.
        LiveQuery failing(feedShape(),
            counted(broken,
                [&network, base, key, token = anna.token]() {
                    return readRows(&network, base, key, token, "no_such_table?select=*");
                }),
            realtime);
        LiveRecorder failures(&failing);
        QTRY_COMPARE_WITH_TIMEOUT(failures.errors.size(), 1, waitMs);
        // The HTTP status is passed through from readRows' Error.
        QCOMPARE(failures.errors.first().status(), 404);
        QVERIFY(!failures.errors.first().text().isEmpty());
        // After a failed first read the query is no longer active.
        QVERIFY(!failing.isActive());

        // A second query on the same socket keeps working and sees a new post; the ended one
        // stays silent and reads nothing more.
        auto reads = std::make_shared<FetchCounter>();
        // Shares realtime and network with the ended query, so this shows that one failed query
        // leaves the shared socket usable.
        LiveQuery working(feedShape(),
            counted(reads,
                postsFetch(
                    &network, [base] { return base; }, key, anna.token, 300)),
            realtime);
        LiveRecorder recorder(&working);
        QTRY_COMPARE_WITH_TIMEOUT(reads->finished, 2, waitMs);
        QVERIFY(!insertPost(
            server, server.serviceToken(), post("p1", anna.userId, "2025-01-01T00:00:00Z"))
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p1"), waitMs);
        QVERIFY(failures.lists.isEmpty());
        QCOMPARE(failures.errors.size(), 1);
        // started stays at 1: the ended query made no further read.
        QCOMPARE(broken->started, 1);
    }

    void severalQueriesAtOnce()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        const SignedIn bo = signIn(server, "bo@example.com");
        const QUrl base = server.baseUrl();
        const QString key = server.publishableKey();

        RealtimeClient realtime(base, key);
        realtime.setAccessToken(anna.token);
        QNetworkAccessManager network;

        auto feedReads = std::make_shared<FetchCounter>();
        // Allocated on the heap so the test can delete it partway through.
        auto *feed = new LiveQuery(feedShape(),
            counted(feedReads,
                postsFetch(
                    &network, [base] { return base; }, key, anna.token, 300)),
            realtime);
        LiveRecorder feedRecorder(feed);

        // Only an equality filter on user_id is set, with no order column or limit.
        LiveQueryShape bosShape;
        bosShape.table = "posts";
        bosShape.eqColumn = "user_id";
        bosShape.eqValue = bo.userId;
        auto boReads = std::make_shared<FetchCounter>();
        // Reads as anna but filters to bo's posts; both queries share one realtime socket.
        LiveQuery bos(bosShape,
            counted(boReads,
                [&network, base, key, token = anna.token, id = bo.userId]() {
                    return readRows(&network, base, key, token,
                        "posts?select=*&user_id=eq." + id + "&order=created_at.desc.nullslast");
                }),
            realtime);
        LiveRecorder boRecorder(&bos);
        QTRY_COMPARE_WITH_TIMEOUT(feedReads->finished, 2, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(boReads->finished, 2, waitMs);

        QVERIFY(!insertPost(
            server, server.serviceToken(), post("a1", anna.userId, "2025-01-01T00:00:00Z"))
                     .isEmpty());
        // b1 is inserted with bo's own token and is dated after a1.
        QVERIFY(
            !insertPost(server, bo.token, post("b1", bo.userId, "2025-01-02T00:00:00Z")).isEmpty());
        // Being newer, b1 leads a1 in the feed.
        QTRY_COMPARE_WITH_TIMEOUT(feedRecorder.lastIds(), QStringLiteral("b1,a1"), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(boRecorder.lastIds(), QStringLiteral("b1"), waitMs);

        // Ending one query leaves the other running.
        delete feed;
        QVERIFY(
            !insertPost(server, bo.token, post("b2", bo.userId, "2025-01-03T00:00:00Z")).isEmpty());
        // After the feed is deleted, bo's query alone keeps updating.
        QTRY_COMPARE_WITH_TIMEOUT(boRecorder.lastIds(), QStringLiteral("b2,b1"), waitMs);
        // The feed's recorder still holds its last list, since the deleted query emits nothing
        // more.
        QCOMPARE(feedRecorder.lastIds(), QStringLiteral("b1,a1"));
        QVERIFY(feedRecorder.errors.isEmpty());
        QVERIFY(boRecorder.errors.isEmpty());
    }

    void throughTheBackendClient()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        // The temporary directory holds the client's session store and is removed when the test
        // ends.
        QTemporaryDir storeDir;
        SupabaseClient client(BackendSettings{server.baseUrl(), server.publishableKey()},
            std::make_unique<FileSessionStore>(storeDir.path()));
        // QCoro::waitFor runs an event loop until the task finishes, letting this synchronous test
        // drive the asynchronous client.
        QCoro::waitFor(client.initialize());
        const QString email = QStringLiteral("cilla@example.com");
        QCoro::waitFor(client.auth().signInWithOtp(email));
        // latestCode supplies the one-time code the server issued for this email.
        QCoro::waitFor(client.auth().verifyOtp(email, server.latestCode(email)));
        const auto session = client.auth().currentSession();
        QVERIFY(session);

        QObject owner;
        LiveQuery *query = client.liveQuery(feedShape(), &owner);
        QVERIFY(query);
        LiveRecorder recorder(query);
        QSignalSpy subscribed(&client.realtime(), &RealtimeClient::channelSubscribed);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.lists.isEmpty(), waitMs);
        // The new user has no posts yet, so the first list is empty and its ids join to an empty
        // string.
        QCOMPARE(recorder.lastIds(), QString());
        // Waiting for the subscription before inserting ensures c1 can arrive through the change
        // feed.
        QTRY_VERIFY_WITH_TIMEOUT(subscribed.count() >= 1, waitMs);

        QVERIFY(!insertPost(
            server, session->accessToken, post("c1", session->user.id, "2025-01-01T00:00:00Z"))
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("c1"), waitMs);
        QVERIFY(recorder.errors.isEmpty());
    }
};

// A main without a GUI: the tests need an event loop for their sockets but no widgets.
QTEST_GUILESS_MAIN(TestLiveQuery)
#include "tst_live_query.moc"
