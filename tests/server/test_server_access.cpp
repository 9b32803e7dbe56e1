// Row rules: who may read and change which rows, checked over HTTP.
#include "server_test_util.h"

#include <QTcpSocket>
#include <QTest>

using lykoro::test::Headers;
using lykoro::test::HttpResult;
using lykoro::test::TestServer;
using namespace servertest;

// Each test gets a fresh server from init, in which Anna owns a visible post "open", a trashed
// post "binned", a profile, a like and a comment on "open". Bo is signed in and owns nothing.
class TestServerAccess : public QObject {
    Q_OBJECT

private:
    // Replaced in init and dropped in cleanup, so no rows and no clock change carry from one test
    // to the next.
    std::unique_ptr<TestServer> server;
    User anna, bo;

    // Reads a table under /rest/v1 using the given user's token and the server's standard headers.
    HttpResult get(const QString &query, const User &as)
    {
        return server->send("GET", "/rest/v1/" + query, {}, server->headers(as.token));
    }
    // The extra headers are appended after the standard ones, for example a Prefer header asking
    // for the changed rows back.
    HttpResult write(const QByteArray &method, const QString &query, const QByteArray &body,
        const User &as, const Headers &extra = {})
    {
        return server->send(
            method, "/rest/v1/" + query, body, with(server->headers(as.token), extra));
    }
    // Everything Anna can see: her view is the reference for "nothing changed".
    QByteArray annasView()
    {
        // Concatenates the raw bodies of four reads in fixed order; because Anna's own trashed
        // rows are included, any change to her rows shows up in this dump.
        QByteArray dump;
        for (const char *q : {"profiles?order=id", "posts?order=id", "comments?order=id",
                 "post_likes?order=post_id,user_id"})
            dump += get(QString::fromLatin1(q), anna).body;
        return dump;
    }

private Q_SLOTS:
    // The setup writes as Anna under the same rules being tested, so each 201 also shows that an
    // author may write her own rows.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
        anna = signIn(*server, "anna@example.com");
        bo = signIn(*server, "bo@example.com");
        QCOMPARE(write("POST", "profiles", json(QJsonObject{{"id", anna.id}, {"username", "Anna"}}),
                     anna)
                     .status,
            201);
        QCOMPARE(write("POST", "posts",
                     json(QJsonArray{QJsonObject{{"id", "open"}, {"user_id", anna.id},
                                         {"caption", "synlig"}, {"trashed", false}},
                         QJsonObject{{"id", "binned"}, {"user_id", anna.id},
                             {"caption", "papperskorg"}, {"trashed", true}}}),
                     anna)
                     .status,
            201);
        QCOMPARE(write("POST", "post_likes",
                     json(QJsonObject{{"post_id", "open"}, {"user_id", anna.id}}), anna)
                     .status,
            201);
        QCOMPARE(write("POST", "comments",
                     json(QJsonObject{
                         {"id", "c1"}, {"post_id", "open"}, {"user_id", anna.id}, {"body", "min"}}),
                     anna)
                     .status,
            201);
    }
    void cleanup() { server.reset(); }

    void trashedPostsAreSeenOnlyByTheirAuthor()
    {
        QCOMPARE(
            column(get("posts?select=id&order=id", anna), "id"), QStringList({"binned", "open"}));
        QCOMPARE(column(get("posts?select=id&order=id", bo), "id"), QStringList({"open"}));
        // Filtering directly on the hidden id, or on trashed itself, still returns nothing to Bo.
        QCOMPARE(get("posts?select=id&id=eq.binned", bo).body, QByteArray("[]"));
        QCOMPARE(get("posts?select=id&trashed=eq.true", bo).body, QByteArray("[]"));
        // Bo can list Anna's posts, but only the visible one.
        QCOMPARE(get("posts?select=id&user_id=eq." + anna.id + "&order=id", bo).body,
            QByteArray(R"([{"id":"open"}])"));
        const HttpResult counted = server->send("GET", "/rest/v1/posts?select=id", {},
            with(server->headers(bo.token), {{"Prefer", "count=exact"}}));
        // With count=exact the range covers the one row returned and the total is 1, so the
        // trashed post is not counted either.
        QCOMPARE(counted.header("Content-Range"), QByteArray("0-0/1"));
        // Hidden rows cannot be reached by writes either.
        QCOMPARE(write("PATCH", "posts?id=eq.binned", json(QJsonObject{{"trashed", false}}), bo,
                     {{"Prefer", "return=representation"}})
                     .body,
            QByteArray("[]"));
    }

    void likesAndCommentsOfATrashedPostAreSeenOnlyByItsAuthor()
    {
        // Anna likes and comments on her own trashed post, which the rules allow.
        QCOMPARE(write("POST", "post_likes",
                     json(QJsonObject{{"post_id", "binned"}, {"user_id", anna.id}}), anna)
                     .status,
            201);
        QCOMPARE(write("POST", "comments",
                     json(QJsonObject{{"id", "c2"}, {"post_id", "binned"}, {"user_id", anna.id},
                         {"body", "glömd"}}),
                     anna)
                     .status,
            201);
        for (const QString &table : {QStringLiteral("post_likes"), QStringLiteral("comments")}) {
            const QString all = table + "?select=post_id&order=post_id";
            QCOMPARE(column(get(all, anna), "post_id"), QStringList({"binned", "open"}));
            QCOMPARE(column(get(all, bo), "post_id"), QStringList({"open"}));
            QCOMPARE(get(table + "?select=post_id&post_id=eq.binned", bo).body, QByteArray("[]"));
            // limit=0 returns no rows, so the range shows "*" and only the total; that total of 1
            // shows Bo counts just the row on "open".
            const HttpResult counted = server->send("GET", "/rest/v1/" + all + "&limit=0", {},
                with(server->headers(bo.token), {{"Prefer", "count=exact"}}));
            QCOMPARE(counted.header("Content-Range"), QByteArray("*/1"));
        }
        // Restored, the post brings them back.
        QCOMPARE(write("PATCH", "posts?id=eq.binned", json(QJsonObject{{"trashed", false}}), anna)
                     .status,
            204);
        // After Anna restores the post (the 204 above), Bo sees the like on "binned" again:
        // visibility follows the post's trashed flag.
        QCOMPARE(column(get("post_likes?select=post_id&order=post_id", bo), "post_id"),
            QStringList({"binned", "open"}));
    }

    // Each row is a write Bo attempts on Anna's rows; "ANNA" in a query is replaced by her real id
    // at run time.
    void othersRowsCannotBeChanged_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("update a post")
            << QByteArray("PATCH") << "posts?id=eq.open" << QByteArray(R"({"caption":"mitt nu"})");
        QTest::newRow("trash a post")
            << QByteArray("PATCH") << "posts?id=eq.open" << QByteArray(R"({"trashed":true})");
        // With no filter the write covers the whole table, yet only Bo's own rows could match, and
        // he has none.
        QTest::newRow("update every post")
            << QByteArray("PATCH") << "posts" << QByteArray(R"({"caption":"x"})");
        QTest::newRow("delete a post")
            << QByteArray("DELETE") << "posts?id=eq.open" << QByteArray();
        QTest::newRow("delete every post") << QByteArray("DELETE") << "posts" << QByteArray();
        QTest::newRow("delete a comment")
            << QByteArray("DELETE") << "comments?id=eq.c1" << QByteArray();
        QTest::newRow("edit a comment")
            << QByteArray("PATCH") << "comments?id=eq.c1" << QByteArray(R"({"body":"ändrad"})");
        QTest::newRow("delete a like")
            << QByteArray("DELETE") << "post_likes?post_id=eq.open" << QByteArray();
        QTest::newRow("rename a profile")
            << QByteArray("PATCH") << "profiles?id=eq.ANNA" << QByteArray(R"({"username":"Bo"})");
        QTest::newRow("delete a profile") << QByteArray("DELETE") << "profiles" << QByteArray();
    }
    void othersRowsCannotBeChanged()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        query.replace("ANNA", anna.id);
        const QByteArray before = annasView();
        // Asks for the changed rows back, so an empty array shows that nothing matched.
        const HttpResult r = write(method, query, body, bo, {{"Prefer", "return=representation"}});
        // As under row-level security: the rows simply do not match.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("[]"));
        // Bo's attempt must come before Anna's, because hers really changes or deletes the rows.
        QCOMPARE(annasView(), before);
        // Anna herself may.
        const HttpResult own
            = write(method, query, body, anna, {{"Prefer", "return=representation"}});
        // Anna's same request matches at least one row, so Bo's empty answer comes from the rules
        // and not from a query that matches nothing.
        QCOMPARE(own.status, 200);
        QVERIFY(!own.json().array().isEmpty());
    }

    // Each row is a write whose new or changed row would not be Bo's; each must fail with 403 and
    // a row-level security message naming the table.
    void rowsMustBelongToTheWriter_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<QString>("message");
        const QString rule = "new row violates row-level security policy for table \"%1\"";
        QTest::newRow("post for someone else")
            << QByteArray("POST") << "posts" << QByteArray(R"({"user_id":"ANNA"})") << QString()
            << rule.arg("posts");
        // A post with no user_id is refused just like one for someone else.
        QTest::newRow("post without author")
            << QByteArray("POST") << "posts" << QByteArray(R"({"caption":"x"})") << QString()
            << rule.arg("posts");
        // "bos" is the post Bo creates at the start of the test.
        QTest::newRow("like for someone else")
            << QByteArray("POST") << "post_likes"
            << QByteArray(R"({"post_id":"bos","user_id":"ANNA"})") << "resolution=merge-duplicates"
            << rule.arg("post_likes");
        QTest::newRow("take over a like")
            << QByteArray("POST") << "post_likes"
            << QByteArray(R"({"post_id":"open","user_id":"ANNA"})") << "resolution=merge-duplicates"
            << "new row violates row-level security policy for table \"post_likes\"";
        QTest::newRow("comment as someone else")
            << QByteArray("POST") << "comments"
            << QByteArray(R"({"post_id":"open","user_id":"ANNA","body":"x"})") << QString()
            << rule.arg("comments");
        QTest::newRow("profile of someone else")
            << QByteArray("POST") << "profiles" << QByteArray(R"({"id":"NEW","username":"Bosse"})")
            << QString() << rule.arg("profiles");
        QTest::newRow("take over a profile")
            << QByteArray("POST") << "profiles" << QByteArray(R"({"id":"ANNA","username":"Bo"})")
            << "resolution=merge-duplicates"
            << "new row violates row-level security policy for table \"profiles\"";
        // The proposed row is the writer's own, the stored one is not.
        QTest::newRow("take over a post by upsert")
            << QByteArray("POST") << "posts" << QByteArray(R"({"id":"open","user_id":"BO"})")
            << "resolution=merge-duplicates"
            << "new row violates row-level security policy (USING expression) for table "
               "\"posts\"";
        QTest::newRow("give own post away")
            << QByteArray("PATCH") << "posts?id=eq.bos" << QByteArray(R"({"user_id":"ANNA"})")
            << QString() << rule.arg("posts");
        // A batch that holds one row that is not Bo's is refused as a whole.
        QTest::newRow("mixed batch")
            << QByteArray("POST") << "posts"
            << QByteArray(
                   R"([{"user_id":"BO","caption":"mine"},{"user_id":"ANNA","caption":"hers"}])")
            << QString() << rule.arg("posts");
    }
    void rowsMustBelongToTheWriter()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QString, prefer);
        QFETCH(QString, message);
        // Bo's own post "bos", needed by the rows that like it or give it away.
        QCOMPARE(
            write("POST", "posts", json(QJsonObject{{"id", "bos"}, {"user_id", bo.id}}), bo).status,
            201);
        const QByteArray before = annasView();
        // Placeholders in the body are swapped for real ids: ANNA first, then BO, and NEW becomes
        // an id no user has.
        body.replace("ANNA", anna.id.toUtf8())
            .replace("BO", bo.id.toUtf8())
            .replace("NEW", "someone-new");
        const HttpResult r = write(method, query, body, bo,
            prefer.isEmpty() ? Headers{} : Headers{{"Prefer", prefer.toUtf8()}});
        // 42501 is the code carried both by these 403 refusals and by the anonymous 401s below.
        QCOMPARE(r.status, 403);
        QCOMPARE(errorCode(r), QString("42501"));
        QCOMPARE(r.json().object().value("message").toString(), message);
        QCOMPARE(annasView(), before);
    }

    // Anonymous reads answer with empty arrays, inserts and upserts are refused with 401, and
    // updates and deletes answer 204.
    void anonymousRoleReadsNothingAndWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("read posts")
            << QByteArray("GET") << "posts?select=*" << QByteArray() << 200 << QByteArray("[]");
        QTest::newRow("read profiles")
            << QByteArray("GET") << "profiles?select=*" << QByteArray() << 200 << QByteArray("[]");
        QTest::newRow("read likes") << QByteArray("GET") << "post_likes?select=*" << QByteArray()
                                    << 200 << QByteArray("[]");
        QTest::newRow("read comments")
            << QByteArray("GET") << "comments?select=*" << QByteArray() << 200 << QByteArray("[]");
        QTest::newRow("insert") << QByteArray("POST") << "posts"
                                << QByteArray(R"({"user_id":"ANNA"})") << 401 << QByteArray();
        QTest::newRow("upsert") << QByteArray("POST") << "post_likes"
                                << QByteArray(R"({"post_id":"open","user_id":"ANNA"})") << 401
                                << QByteArray();
        QTest::newRow("update") << QByteArray("PATCH") << "posts?id=eq.open"
                                << QByteArray(R"({"caption":"x"})") << 204 << QByteArray();
        QTest::newRow("delete") << QByteArray("DELETE") << "posts" << QByteArray() << 204
                                << QByteArray();
    }
    void anonymousRoleReadsNothingAndWritesNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        body.replace("ANNA", anna.id.toUtf8());
        const QByteArray before = annasView();
        const QByteArray key = server->publishableKey().toUtf8();
        // The upsert Prefer header goes on every request in the table, reads included.
        const Headers prefer{{"Prefer", "resolution=merge-duplicates"}};
        // Both forms of the anonymous role: the key as bearer, and no bearer at all.
        for (const Headers &headers : {Headers{{"apikey", key}, {"Authorization", "Bearer " + key}},
                 Headers{{"apikey", key}}}) {
            const HttpResult r
                = server->send(method, "/rest/v1/" + query, body, with(headers, prefer));
            QCOMPARE(r.status, status);
            // A 401 must carry the error code; other answers are compared byte for byte, so reads
            // must be "[]" and updates and deletes must have an empty body.
            if (status == 401) {
                QCOMPARE(errorCode(r), QString("42501"));
            } else {
                QCOMPARE(r.body, answer);
            }
        }
        // The 204 cases changed nothing, as Anna's unchanged view shows.
        QCOMPARE(annasView(), before);
    }

    // "expired" expects PGRST303; every other bad token expects PGRST301.
    void badTokensAreRefusedAndChangeNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("expired") << "expired"
                                 << "PGRST303";
        QTest::newRow("forged") << "forged"
                                << "PGRST301";
        QTest::newRow("not a token") << "garbage"
                                     << "PGRST301";
        QTest::newRow("other secret") << "other"
                                      << "PGRST301";
    }
    void badTokensAreRefusedAndChangeNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QByteArray token = anna.token.toUtf8();
        if (kind == "forged") {
            // Replacing the last three characters keeps the token's shape but breaks its end, so
            // it must fail verification.
            token.chop(3);
            token += "xyz";
        } else if (kind == "garbage") {
            token = "not-a-token";
        } else if (kind == "other") {
            // A valid token of another server, with its own secret.
            TestServer other;
            // Signs in on a separate server, which is destroyed at the end of this block; the
            // token is well formed but signed with that server's own secret.
            token = signIn(other, "anna@example.com").token.toUtf8();
            QVERIFY(!token.isEmpty());
        }
        // Taken before the clock moves, while Anna's token still works.
        const QByteArray before = annasView();
        if (kind == "expired")
            server->advanceClock(3601);
        const Headers headers{
            {"apikey", server->publishableKey().toUtf8()}, {"Authorization", "Bearer " + token}};
        // One read and two writes, each of which must be refused with 401 and the expected code.
        for (const QByteArray &method :
            {QByteArray("GET"), QByteArray("DELETE"), QByteArray("PATCH")}) {
            const HttpResult r = server->send(method, "/rest/v1/posts?id=eq.open",
                method == "PATCH" ? QByteArray(R"({"caption":"x"})") : QByteArray(), headers);
            QCOMPARE(r.status, 401);
            QCOMPARE(errorCode(r), code);
            // Each refusal names the Bearer scheme in WWW-Authenticate.
            QVERIFY(r.header("WWW-Authenticate").startsWith("Bearer"));
        }
        // Anna's token is now expired, so she signs in again; without this, the final annasView
        // would itself be refused.
        if (kind == "expired") {
            // A fresh sign-in works again; the data is untouched.
            anna = signIn(*server, "anna@example.com");
        }
        QCOMPARE(annasView(), before);
    }

    // Sends malformed traffic over raw sockets, one connection per payload, then checks that the
    // server still answers Anna normally. The first payload has an explicit length because it
    // starts with NUL bytes, which would otherwise end the array at once.
    void serverSurvivesBrokenRequests()
    {
        // Raw bytes that are not HTTP, half a request, and a request with a huge header.
        for (const QByteArray &raw : {QByteArray("\x00\x01\x02 garbage\r\n\r\n", 16),
                 QByteArray(
                     "GET /rest/v1/posts HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\nabc"),
                 QByteArray("POST /rest/v1/posts?select=%ZZ HTTP/1.1\r\nHost: x\r\n"
                            "Content-Length: 2\r\n\r\n{}"),
                 QByteArray(QByteArray("GET /") + QByteArray(20000, 'a')
                     + " HTTP/1.1\r\nHost: x\r\n\r\n")}) {
            // A fresh socket per payload, so each broken exchange is tried on its own connection.
            QTcpSocket socket;
            socket.connectToHost(server->baseUrl().host(), quint16(server->baseUrl().port()));
            QVERIFY(socket.waitForConnected(5000));
            socket.write(raw);
            socket.waitForBytesWritten(5000);
            // Waits at most 300 ms for any answer, but none is required; abort then drops the
            // connection without a clean close.
            socket.waitForReadyRead(300);
            socket.abort();
        }
        const HttpResult r = get("posts?select=id&order=id", anna);
        QCOMPARE(r.status, 200);
        QCOMPARE(column(r, "id"), QStringList({"binned", "open"}));
        // Odd but well-formed requests get answers too.
        QCOMPARE(get("posts?select=%C3%28", anna).status, 400);
        // An unknown path, an empty table name and an extra path segment all answer 404.
        QCOMPARE(server->send("GET", "/nowhere", {}, server->headers()).status, 404);
        QCOMPARE(server->send("GET", "/rest/v1/", {}, server->headers()).status, 404);
        QCOMPARE(server->send("GET", "/rest/v1/posts/extra", {}, server->headers()).status, 404);
        // The realtime path answers a plain GET with 426, the HTTP status that asks for a protocol
        // upgrade.
        QCOMPARE(server->send("GET", "/realtime/v1/websocket", {}, server->headers()).status, 426);
    }
};

// Runs without a GUI: the tests speak only HTTP and raw TCP.
QTEST_GUILESS_MAIN(TestServerAccess)
#include "test_server_access.moc"
