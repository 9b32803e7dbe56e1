/*
 * Exercises the REST query builder of SupabaseClient against a running TestServer, with a
 * WireRecorder in between so a slot can clear the recording and then inspect the exact requests
 * the client sent. initTestCase signs one client in, and every later slot reuses that client, its
 * user id and any rows already stored, so data written by one slot stays on the server for the
 * next. Data-driven slots pair a _data function that fills the columns with a body that fetches
 * them. Two slots seed shared rows only on their first data row through a static flag. The
 * remaining slots cover ordering, null checks, single-row reads, headers, error mapping, network
 * failure and the rule about the calling thread.
 */
#include "client_test_util.h"
#include "wire_recorder.h"

#include <QJsonArray>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QThread>

using namespace lykoro;
using namespace lykoro::test;

class TestRestQuery : public QObject {
    Q_OBJECT

private:
    // Server that every request finally reaches; initTestCase stops the case if it is not running.
    TestServer m_server;
    // Proxy placed in front of m_server: m_client talks only to its baseUrl, so its requests are
    // recorded, while direct m_server.send calls do not pass through it.
    std::unique_ptr<WireRecorder> m_wire;
    // Folder for the client's stored session; QTemporaryDir deletes it when the test object is
    // destroyed.
    QTemporaryDir m_storeDir;
    std::unique_ptr<SupabaseClient> m_client;
    // Id of the signed-in user, written into the profile and post rows this test owns.
    QString m_userId;

    // Writes a profile straight to the server as another, freshly signed-in user.
    void addProfileOfOtherUser(const QString &email, const QString &username)
    {
        // The sign-in goes to the server directly, so the profile row is written with that user's
        // own token and id rather than with m_client's.
        const QJsonObject session = m_server.signIn(email);
        // On failure, QVERIFY returns only from this helper, and the failure is still recorded
        // against the running slot.
        QVERIFY(!session.isEmpty());
        const QString id
            = session[QStringLiteral("user")].toObject()[QStringLiteral("id")].toString();
        const QJsonObject row{{QStringLiteral("id"), id}, {QStringLiteral("username"), username}};
        const HttpResult answer = m_server.send("POST", QStringLiteral("/rest/v1/profiles"),
            QJsonDocument(row).toJson(),
            m_server.headers(session[QStringLiteral("access_token")].toString()));
        // 201 is the expected status for a created row; the reply body is printed when it differs.
        QVERIFY2(answer.status == 201, answer.body.constData());
    }

    // Builds a posts row owned by the signed-in user. A default QJsonValue for createdAt or
    // latitude is sent as JSON null, but a null QString caption is sent as empty text.
    QJsonObject post(
        const QString &caption, const QJsonValue &createdAt, const QJsonValue &latitude)
    {
        return QJsonObject{{QStringLiteral("user_id"), m_userId},
            {QStringLiteral("username"), QStringLiteral("tester")},
            {QStringLiteral("caption"), caption}, {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("latitude"), latitude}};
    }

private Q_SLOTS:
    // Runs once before all slots: builds the shared client on the recorder's address, signs it in,
    // and keeps its user id for post() and for the profile rows.
    void initTestCase()
    {
        // Without a running server every later slot would fail, so the case stops here and prints
        // the server's error text.
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
        m_client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), m_storeDir.path());
        signInClient(*m_client, m_server, QStringLiteral("rest@example.com"));
        QVERIFY(m_client->auth().currentUser());
        m_userId = m_client->auth().currentUser()->id;
    }

    // Every query value travels percent-encoded by itself, so the server reads back exactly the
    // text that was written.
    void valuesRoundTrip_data()
    {
        // onTheWire is the fragment expected inside the request target; for example, a+b must
        // arrive as eq.a%2Bb so the server does not read the plus as a space.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("onTheWire");
        QTest::newRow("plus") << QStringLiteral("a+b") << QByteArray("username=eq.a%2Bb");
        QTest::newRow("ampersand and blanks")
            << QStringLiteral("fish & chips") << QByteArray("username=eq.fish%20%26%20chips");
        QTest::newRow("percent") << QStringLiteral("100%") << QByteArray("username=eq.100%25");
        QTest::newRow("hash") << QStringLiteral("#tag") << QByteArray("username=eq.%23tag");
        QTest::newRow("equals and semicolon")
            << QStringLiteral("a=b;c") << QByteArray("username=eq.a%3Db%3Bc");
        // Non-ASCII text is sent as its UTF-8 bytes with each byte escaped, so Å gives %C3%85.
        QTest::newRow("non-ascii")
            << QStringLiteral("Åsa ö") << QByteArray("username=eq.%C3%85sa%20%C3%B6");
        // Characters that the server's filter syntax uses for quoting and lists are escaped as
        // well.
        QTest::newRow("quotes, commas, parentheses")
            << QStringLiteral("\"x\",(y)") << QByteArray("username=eq.%22x%22%2C%28y%29");
    }
    void valuesRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, onTheWire);
        // The upsert renames this user's own profile to the tested text, so the filtered read
        // should find exactly this row; every data row reuses the same row.
        const QJsonObject row{{QStringLiteral("id"), m_userId}, {QStringLiteral("username"), name}};
        await(m_client->from(QStringLiteral("profiles")).upsert(row));

        // Cleared after the upsert, so only the filtered GET is left in the recording.
        m_wire->clear();
        const QJsonArray rows = await(m_client->from(QStringLiteral("profiles"))
                                          .select(QStringLiteral("id, username"))
                                          .eq(QStringLiteral("username"), name)
                                          .get());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][QStringLiteral("username")].toString(), name);
        QCOMPARE(rows[0][QStringLiteral("id")].toString(), m_userId);
        // Only the selected columns came back.
        QVERIFY(!rows[0].toObject().contains(QStringLiteral("email")));

        // Only the one GET may reach the profiles path, and its target must contain the encoded
        // fragment somewhere in the query.
        const auto gets = m_wire->requestsTo(QStringLiteral("/rest/v1/profiles"));
        QCOMPARE(gets.size(), 1);
        QVERIFY2(gets[0].target.contains(onTheWire), gets[0].target.constData());
    }

    void likeLiteral_data()
    {
        // pattern is what likeLiteral must return. A backslash is doubled, _ and % get a backslash
        // so they match only themselves, and * becomes _.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("plain") << QStringLiteral("Anna") << QStringLiteral("Anna");
        QTest::newRow("underscore and percent")
            << QStringLiteral("a_b%") << QStringLiteral("a\\_b\\%");
        // Backslashes are escaped before the other characters: a, backslash, underscore becomes a,
        // two backslashes, then backslash-underscore.
        QTest::newRow("backslash first") << QStringLiteral("a\\_") << QStringLiteral("a\\\\\\_");
        // * maps to the single-character wildcard, so st*r also matches stXr; callers then need
        // matchesLiteral to narrow the result.
        QTest::newRow("star becomes one-character wildcard")
            << QStringLiteral("st*r") << QStringLiteral("st_r");
        QTest::newRow("empty") << QString() << QString();
    }
    void likeLiteral()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QCOMPARE(RestQuery::likeLiteral(text), pattern);
    }

    // Against the real pattern matching of the server: each character of a name matches only
    // itself (letter case aside); for '*' the caller's exact check completes the match.
    void ilikeMatchesLiterally_data()
    {
        // matches lists the stored names that pass both the server filter and matchesLiteral.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("matches");
        QTest::newRow("underscore") << QStringLiteral("a_b") << QStringList{QStringLiteral("a_b")};
        // The server's ilike ignores letter case, and matchesLiteral must too, since A_B has to
        // keep a_b.
        QTest::newRow("case") << QStringLiteral("A_B") << QStringList{QStringLiteral("a_b")};
        QTest::newRow("percent") << QStringLiteral("50%") << QStringList{QStringLiteral("50%")};
        QTest::newRow("backslash")
            << QStringLiteral("back\\slash") << QStringList{QStringLiteral("back\\slash")};
        // ST*R becomes ST_R, which on the server also matches stXr; matchesLiteral drops that row,
        // and the else branch allows this only because the text contains a star.
        QTest::newRow("star") << QStringLiteral("ST*R") << QStringList{QStringLiteral("st*r")};
        // a% escapes to a\%, which needs a literal percent right after a; none of the seeded names
        // has that.
        QTest::newRow("no match") << QStringLiteral("a%") << QStringList{};
    }
    void ilikeMatchesLiterally()
    {
        // The static flag seeds the profiles on the first data row only; later rows query the same
        // names.
        static bool seeded = false;
        if (!seeded) {
            seeded = true;
            // Most names come with a near twin (axb, 50x, stXr) that an unescaped wildcard would
            // also match, so a missing escape shows up as an extra row.
            const QStringList names{QStringLiteral("a_b"), QStringLiteral("axb"),
                QStringLiteral("50%"), QStringLiteral("50x"), QStringLiteral("back\\slash"),
                QStringLiteral("st*r"), QStringLiteral("stXr")};
            // Each profile needs its own user, so each gets a distinct numbered email.
            for (int i = 0; i < names.size(); ++i)
                addProfileOfOtherUser(QStringLiteral("like%1@example.com").arg(i), names[i]);
        }
        QFETCH(QString, text);
        QFETCH(QStringList, matches);
        const QJsonArray rows
            = await(m_client->from(QStringLiteral("profiles"))
                        .select(QStringLiteral("username"))
                        .ilike(QStringLiteral("username"), RestQuery::likeLiteral(text))
                        .get());
        QStringList found;
        for (const QJsonValue &row : rows) {
            const QString name = row[QStringLiteral("username")].toString();
            // A row the server returned but matchesLiteral rejects is allowed only for a text with
            // *, because the _ it becomes is wider than the literal.
            if (RestQuery::matchesLiteral(name, text))
                found << name;
            else
                QVERIFY2(text.contains(QLatin1Char('*')), qPrintable(name)); // only '*' widens
        }
        // Every data row expects at most one name, so the server's row order cannot affect this
        // comparison.
        QCOMPARE(found, matches);
    }

    // One-of filters against the server's list syntax: each value finds exactly itself, also
    // with commas, parentheses, quotes, backslashes, edge blanks, or the word null.
    void inFilter_data()
    {
        // asked goes into the in filter; found lists the captions expected back, and both lists
        // are sorted before comparing.
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("found");
        const QStringList odd{QStringLiteral("a,b"), QStringLiteral("(x)"),
            QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"), QStringLiteral(" padded "),
            QStringLiteral("null"), QStringLiteral("plain")};
        QTest::newRow("every odd value") << odd << odd;
        // The word null must match the caption stored as the text null, not the row whose caption
        // is JSON null; the isString check below catches the latter.
        QTest::newRow("the word null")
            << QStringList{QStringLiteral("null")} << QStringList{QStringLiteral("null")};
        // The padded caption was stored with its blanks, so asking for padded finds nothing, and a
        // must not be split out of a,b.
        QTest::newRow("blanks kept")
            << QStringList{QStringLiteral("padded"), QStringLiteral("a")} << QStringList{};
        // Empty text matches the caption stored as an empty string but not the one stored as JSON
        // null.
        QTest::newRow("empty text") << QStringList{QString()} << QStringList{QString()};
        // An empty list must match no rows rather than drop the filter.
        QTest::newRow("no values") << QStringList{} << QStringList{};
    }
    void inFilter()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, found);
        const auto posts = m_client->from(QStringLiteral("posts"));
        // Each seeded post carries this place_name, so the reads below see only these rows,
        // whatever other slots stored.
        const QString tag = QStringLiteral("in-filter");
        static bool seeded = false;
        if (!seeded) {
            seeded = true;
            // One post for each odd caption plus empty text, all without a time or a position.
            for (const QString &caption :
                {QStringLiteral("a,b"), QStringLiteral("(x)"), QStringLiteral("say \"hi\""),
                    QStringLiteral("back\\slash"), QStringLiteral(" padded "),
                    QStringLiteral("null"), QStringLiteral("plain"), QString()}) {
                QJsonObject row = post(caption, QJsonValue(), QJsonValue());
                row.insert(QStringLiteral("place_name"), tag);
                await(posts.insert(row));
            }
            // And one without a caption at all.
            QJsonObject row = post(QString(), QJsonValue(), QJsonValue());
            // post() would store empty text here, so caption is overwritten with JSON null to give
            // a row that truly has no caption.
            row.insert(QStringLiteral("caption"), QJsonValue::Null);
            row.insert(QStringLiteral("place_name"), tag);
            await(posts.insert(row));
        }
        // The eq on place_name narrows the read to the seeded rows; the in filter then picks among
        // them.
        const QJsonArray rows = await(posts.select(QStringLiteral("caption"))
                                          .eq(QStringLiteral("place_name"), tag)
                                          .in(QStringLiteral("caption"), asked)
                                          .get());
        QStringList captions;
        for (const QJsonValue &row : rows) {
            // A JSON-null caption here would mean the in filter matched the row that has no
            // caption.
            QVERIFY(row[QStringLiteral("caption")].isString());
            captions << row[QStringLiteral("caption")].toString();
        }
        // The server's row order is not part of the check, so both lists are sorted.
        captions.sort();
        found.sort();
        QCOMPARE(captions, found);
    }

    void readsWritesAndShapes()
    {
        // A caption unique to this run keeps these rows apart from posts left by earlier runs or
        // slots.
        const QString caption
            = QStringLiteral("shapes-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const auto posts = m_client->from(QStringLiteral("posts"));
        // Rows with times of their own (or none) are the service role's to write; the client
        // reads them.
        Headers service = m_server.headers(m_server.serviceToken());
        // send takes raw headers, so the JSON content type is added by hand.
        service.append({QByteArray("Content-Type"), QByteArray("application/json")});
        // Three rows: dated January with a latitude, dated March without one, and undated with a
        // latitude. Every count below follows from these.
        for (const QJsonObject &row :
            {post(caption, QStringLiteral("2024-01-01T10:00:00+00:00"), 59.3),
                post(caption, QStringLiteral("2024-03-01T10:00:00+00:00"), QJsonValue()),
                post(caption, QJsonValue(), 57.7)}) {
            const HttpResult stored = m_server.send("POST", QStringLiteral("/rest/v1/posts"),
                QJsonDocument(row).toJson(QJsonDocument::Compact), service);
            QVERIFY2(stored.status == 201, stored.body.constData());
        }

        // mine is reused by several reads that each add their own filter. The counts 2 and then 1
        // show that a filter added in one chain does not stay on mine.
        const auto mine = posts.select().eq(QStringLiteral("caption"), caption);
        // Newest first, rows without a time last, limited.
        const QJsonArray newest = await(
            mine.order(QStringLiteral("created_at"), false, NullsOrder::Last).limit(2).get());
        // Descending with nulls last and a limit of 2 returns March then January; the undated row
        // falls past the limit.
        QCOMPARE(newest.size(), 2);
        QVERIFY(newest[0][QStringLiteral("created_at")].toString().startsWith(
            QLatin1String("2024-03-01")));
        QVERIFY(newest[1][QStringLiteral("created_at")].toString().startsWith(
            QLatin1String("2024-01-01")));
        // With nulls first, the undated row comes first, and without a limit all three rows come
        // back.
        const QJsonArray nullsFirst
            = await(mine.order(QStringLiteral("created_at"), false, NullsOrder::First).get());
        QCOMPARE(nullsFirst.size(), 3);
        QVERIFY(nullsFirst[0][QStringLiteral("created_at")].isNull());

        // The January and undated rows have a latitude; the March row does not.
        QCOMPARE(await(mine.notNull(QStringLiteral("latitude")).get()).size(), 2);
        QCOMPARE(await(mine.isNull(QStringLiteral("latitude")).get()).size(), 1);
        // Before the update below, all three rows read as not trashed.
        QCOMPARE(await(mine.eq(QStringLiteral("trashed"), false).get()).size(), 3);
        QCOMPARE(await(mine.eq(QStringLiteral("trashed"), true).get()).size(), 0);

        // At most one row: none, one, and too many.
        const QString id = newest[0][QStringLiteral("id")].toString();
        // maybeSingle yields an empty optional when no row matches, rather than a failure.
        QVERIFY(!await(
            posts.select().eq(QStringLiteral("id"), QStringLiteral("no-such-id")).maybeSingle()));
        const auto one = await(posts.select().eq(QStringLiteral("id"), id).maybeSingle());
        QVERIFY(one);
        QCOMPARE((*one)[QStringLiteral("caption")].toString(), caption);
        // Three rows match mine, so maybeSingle fails, and the Error must carry status 406 and
        // code PGRST116.
        const auto many = failureOf(mine.maybeSingle());
        QVERIFY(many);
        QCOMPARE(many->status(), 406);
        QCOMPARE(many->code(), QStringLiteral("PGRST116"));

        // Update and delete touch only the filtered rows.
        await(posts.eq(QStringLiteral("id"), id)
                  .update(QJsonObject{{QStringLiteral("trashed"), true}}));
        // Only the March row was updated, so one of the three is trashed now.
        QCOMPARE(await(mine.eq(QStringLiteral("trashed"), true).get()).size(), 1);
        // A chain without select, ending in remove, deletes the rows its filter matches.
        await(posts.eq(QStringLiteral("id"), id).remove());
        // Two of the three rows remain.
        QCOMPARE(await(mine.get()).size(), 2);
        QVERIFY(!await(posts.select().eq(QStringLiteral("id"), id).maybeSingle()));
    }

    void headersOnTheWire()
    {
        // The session's access token, expected as the bearer on each call.
        const QString token = m_client->auth().currentSession()->accessToken;
        const QByteArray key = m_server.publishableKey().toUtf8();
        m_wire->clear();
        const auto profiles = m_client->from(QStringLiteral("profiles"));
        const QJsonObject row{
            {QStringLiteral("id"), m_userId}, {QStringLiteral("username"), QStringLiteral("wire")}};
        // Four calls in this order: read, upsert, upsert that returns the row, update; sent is
        // indexed in the same order.
        await(profiles.select().get());
        await(profiles.upsert(row));
        const QJsonObject stored = await(profiles.upsertSingle(row));
        QCOMPARE(stored[QStringLiteral("username")].toString(), QStringLiteral("wire"));
        QCOMPARE(stored[QStringLiteral("id")].toString(), m_userId);
        await(profiles.eq(QStringLiteral("id"), m_userId).update(row));

        const auto sent = m_wire->requestsTo(QStringLiteral("/rest/v1/profiles"));
        // Exactly four requests, so upsertSingle sends one request and adds no separate read.
        QCOMPARE(sent.size(), 4);
        for (const RecordedRequest &request : sent) {
            QCOMPARE(request.header("apikey"), key);
            QCOMPARE(request.header("authorization"), "Bearer " + token.toUtf8());
        }
        QCOMPARE(sent[0].method, QByteArray("GET"));
        // accept-profile on reads and content-profile on writes name the schema, which is public
        // here.
        QCOMPARE(sent[0].header("accept-profile"), QByteArray("public"));
        QCOMPARE(sent[1].method, QByteArray("POST"));
        QCOMPARE(sent[1].header("content-profile"), QByteArray("public"));
        QCOMPARE(sent[1].header("content-type"), QByteArray("application/json"));
        // return=minimal asks the server for no body, while upsertSingle asks for
        // return=representation together with a select of all columns.
        QCOMPARE(
            sent[1].header("prefer"), QByteArray("resolution=merge-duplicates, return=minimal"));
        QCOMPARE(sent[2].header("prefer"),
            QByteArray("resolution=merge-duplicates, return=representation"));
        // The star may arrive raw or percent-encoded; both forms are accepted.
        QVERIFY(sent[2].target.contains("select=*") || sent[2].target.contains("select=%2A"));
        QCOMPARE(sent[3].method, QByteArray("PATCH"));
        QCOMPARE(sent[3].header("prefer"), QByteArray("return=minimal"));

        // Signed out, the key itself is the bearer.
        QTemporaryDir otherStore;
        // A fresh client with an empty store has no session.
        auto anonymous
            = makeClient(m_wire->baseUrl(), m_server.publishableKey(), otherStore.path());
        m_wire->clear();
        (void)failureOf(anonymous->from(QStringLiteral("posts")).select().get()); // refused or not
        const auto anonymousSent = m_wire->requestsTo(QStringLiteral("/rest/v1/posts"));
        QCOMPARE(anonymousSent.size(), 1);
        QCOMPARE(anonymousSent[0].header("authorization"), "Bearer " + key);
        QCOMPARE(anonymousSent[0].header("apikey"), key);
    }

    // A failure carries the backend's own message, its status and its code.
    void backendErrors_data()
    {
        // signedIn picks the shared client or a fresh anonymous one; verb and path describe the
        // same request, which is repeated by hand below.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown table")
            << true << QByteArray("GET") << QStringLiteral("/rest/v1/nope?select=*") << 404
            << QStringLiteral("PGRST205");
        QTest::newRow("unknown column")
            << true << QByteArray("GET") << QStringLiteral("/rest/v1/posts?select=*&nocolumn=eq.1")
            << 400 << QStringLiteral("42703");
        QTest::newRow("write refused when signed out")
            << false << QByteArray("POST") << QStringLiteral("/rest/v1/posts") << 401
            << QStringLiteral("42501");
    }
    void backendErrors()
    {
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, code);
        QTemporaryDir otherStore;
        auto anonymous
            = makeClient(m_server.baseUrl(), m_server.publishableKey(), otherStore.path());
        // anonymous talks to m_server directly, not through the recorder.
        SupabaseClient &client = signedIn ? *m_client : *anonymous;

        std::optional<Error> failure;
        const QJsonObject row = post(QStringLiteral("x"), QJsonValue(), QJsonValue());
        // The path picks the client call that mirrors it: the unknown table, an eq filter on a
        // column that does not exist, or an insert.
        if (path == QLatin1String("/rest/v1/nope?select=*"))
            failure = failureOf(client.from(QStringLiteral("nope")).select().get());
        else if (verb == "GET")
            failure = failureOf(
                client.from(QStringLiteral("posts")).eq(QStringLiteral("nocolumn"), 1).get());
        else
            failure = failureOf(client.from(QStringLiteral("posts")).insert(row));
        QVERIFY(failure);
        QCOMPARE(failure->status(), status);
        QCOMPARE(failure->code(), code);

        // The same request made by hand: the text is the server's own message.
        const QString token = signedIn ? m_client->auth().currentSession()->accessToken : QString();
        const HttpResult direct = m_server.send(verb, path,
            verb == "POST" ? QJsonDocument(row).toJson() : QByteArray(), m_server.headers(token));
        QCOMPARE(direct.status, status);
        // The client's Error text must equal the message field of the server's own JSON reply.
        QCOMPARE(failure->text(), direct.json()[QStringLiteral("message")].toString());
        QVERIFY(!failure->text().isEmpty());
    }

    void networkFailure()
    {
        // Listening on port 0 gets a free port from the system; closing it right after leaves an
        // address where nothing listens.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        QUrl closed;
        closed.setScheme(QStringLiteral("http"));
        closed.setHost(QStringLiteral("127.0.0.1"));
        closed.setPort(probe.serverPort());
        probe.close();
        QTemporaryDir otherStore;
        auto client = makeClient(closed, QStringLiteral("key"), otherStore.path());
        const auto failure = failureOf(client->from(QStringLiteral("posts")).select().get());
        QVERIFY(failure);
        // Status 0 marks a failure that got no HTTP reply.
        QCOMPARE(failure->status(), 0);
        QVERIFY(!failure->text().isEmpty());
    }

    void requestsOnlyFromTheClientsThread()
    {
        QString text;
        bool succeeded = false;
        SupabaseClient *client = m_client.get();
        // The lambda captures the locals by reference; they are read only after qWaitFor has seen
        // the thread finish.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // await throws Error on failure, and a request started from a thread other than the
            // client's is expected to end this way.
            try {
                await(client->from(QStringLiteral("profiles")).select().get());
                succeeded = true;
            } catch (const Error &error) {
                text = error.text();
            }
        }));
        m_wire->clear();
        thread->start();
        // qWaitFor keeps processing events while it waits, for at most 60 seconds.
        QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, 60000));
        QVERIFY(!succeeded);
        QVERIFY(!text.isEmpty());
        // Nothing reached the recorder, so the refusal happened before any request was sent.
        QVERIFY(m_wire->requests().isEmpty());
    }
};

// QTEST_GUILESS_MAIN generates main with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestRestQuery)
#include "tst_rest_query.moc"
