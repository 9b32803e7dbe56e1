// The table service's writes: insert, upsert, update, delete, their return forms and refusals.
#include "change_bus.h"
#include "local_server.h"
#include "server_test_util.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <sqlite3.h>

using lykoro::test::Headers;
using lykoro::test::HttpResult;
using lykoro::test::TestServer;
using namespace servertest;

namespace {
// Prefer value that asks for the written rows back in the response body; used wherever a test
// inspects that body.
const Headers kRepresentation{{"Prefer", "return=representation"}};
}

// Qt Test case for the write side of the REST endpoints. Unlike the read tests, init builds a new
// server with the two users before every test function and every data row, so no write carries
// over from one case to the next.
class TestServerWrites : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    User anna, bo;

    // Reads as the given user, so rows hidden from that user are absent from the answer.
    HttpResult get(const QString &query, const User &as)
    {
        return server->send("GET", "/rest/v1/" + query, {}, server->headers(as.token));
    }
    HttpResult write(const QByteArray &method, const QString &query, const QByteArray &body,
        const User &as, const Headers &extra = {})
    {
        return server->send(
            method, "/rest/v1/" + query, body, with(server->headers(as.token), extra));
    }
    // Concatenates the raw bodies of full reads, as Anna, of four tables in fixed orders:
    // post_likes by post_id then user_id, the others by id. Two dumps are equal only if what Anna
    // sees in those tables is unchanged.
    QByteArray tableDump()
    {
        QByteArray dump;
        for (const char *table : {"profiles", "posts", "comments", "post_likes"})
            dump += get(QString::fromLatin1(table) + "?select=*&order="
                    + (QByteArray(table) == "post_likes" ? "post_id,user_id" : "id"),
                anna)
                        .body;
        return dump;
    }

private Q_SLOTS:
    // Qt calls init before each test function and each data row, so every case starts from an
    // empty database with only these two users.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
        anna = signIn(*server, "anna@example.com");
        bo = signIn(*server, "bo@example.com");
        QVERIFY(!anna.token.isEmpty() && !bo.token.isEmpty());
    }
    // Dropping the server after every case means the next init starts without any of its rows.
    void cleanup() { server.reset(); }

    void insertFillsDefaults()
    {
        const HttpResult first = write("POST", "posts",
            json(QJsonObject{{"user_id", anna.id}, {"caption", "a"}}), anna, kRepresentation);
        QCOMPARE(first.status, 201);
        QCOMPARE(first.header("Content-Range"), QByteArray("*/*"));
        const QJsonObject row = first.json().array().first().toObject();
        // A server-generated id has the lowercase hex 8-4-4-4-12 form.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(row.value("id").toString())
                    .hasMatch());
        QCOMPARE(row.value("trashed"), QJsonValue(false));
        const QString created = row.value("created_at").toString();
        // The server sets created_at in UTC with six fractional digits and +00:00.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}\\+00:00$")
                    .match(created)
                    .hasMatch());
        // tags has no default: left out, it is null rather than an empty array.
        QCOMPARE(row.value("tags"), QJsonValue(QJsonValue::Null));

        // Rows inserted one after another, even in one request, get strictly later times.
        const QJsonArray batch{QJsonObject{{"user_id", anna.id}, {"caption", "b"}},
            QJsonObject{{"user_id", anna.id}, {"caption", "c"}},
            QJsonObject{{"user_id", anna.id}, {"caption", "d"}}};
        const HttpResult more = write("POST", "posts", json(batch), anna, kRepresentation);
        QCOMPARE(more.status, 201);
        QStringList times{created};
        times += column(more, "created_at");
        // Each time must be strictly later than the one before. Comparing as strings works because
        // every time has the same fixed-width UTC form.
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times[i - 1] < times[i], qPrintable(times.join(' ')));
        // Newest first gives d, c, b, a, the reverse of insertion; that holds only because no two
        // times are equal.
        QCOMPARE(column(get("posts?select=caption&order=created_at.desc", anna), "caption"),
            QStringList({"d", "c", "b", "a"}));
    }

    void returnForms_data()
    {
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<int>("insertStatus");
        QTest::addColumn<bool>("body");
        QTest::newRow("default") << QString() << 201 << false;
        QTest::newRow("minimal") << "return=minimal" << 201 << false;
        QTest::newRow("representation") << "return=representation" << 201 << true;
        // Prefer may hold several comma-separated preferences with or without spaces, and the
        // return preference is still found among them.
        QTest::newRow("with other preferences")
            << "missing=default, return=representation,tx=commit" << 201 << true;
    }
    void returnForms()
    {
        QFETCH(QString, prefer);
        QFETCH(int, insertStatus);
        QFETCH(bool, body);
        const Headers headers = prefer.isEmpty() ? Headers{} : Headers{{"Prefer", prefer.toUtf8()}};
        // select=id,caption cuts the returned row down to those two columns, in that order.
        const HttpResult inserted = write("POST", "posts?select=id,caption",
            json(QJsonObject{{"id", "x1"}, {"user_id", anna.id}, {"caption", "hej"}}), anna,
            headers);
        QCOMPARE(inserted.status, insertStatus);
        QCOMPARE(inserted.header("Content-Range"), QByteArray("*/*"));
        if (body) {
            QCOMPARE(inserted.body, QByteArray(R"([{"id":"x1","caption":"hej"}])"));
            QCOMPARE(
                inserted.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        } else {
            QVERIFY(inserted.body.isEmpty());
        }

        const HttpResult updated = write("PATCH", "posts?id=eq.x1&select=caption",
            json(QJsonObject{{"caption", "hallå"}}), anna, headers);
        // Update and delete answer 200 when they send rows back and 204 otherwise; insert stays
        // 201 both ways.
        QCOMPARE(updated.status, body ? 200 : 204);
        QCOMPARE(updated.header("Content-Range"), QByteArray("0-0/*"));
        QCOMPARE(updated.body, body ? QByteArray(R"([{"caption":"hallå"}])") : QByteArray());

        const HttpResult none = write(
            "PATCH", "posts?id=eq.nothing", json(QJsonObject{{"caption", "x"}}), anna, headers);
        QCOMPARE(none.status, body ? 200 : 204);
        QCOMPARE(none.header("Content-Range"), QByteArray("*/*"));
        QCOMPARE(none.body, body ? QByteArray("[]") : QByteArray());

        const HttpResult removed = write("DELETE", "posts?id=eq.x1&select=id", {}, anna, headers);
        QCOMPARE(removed.status, body ? 200 : 204);
        QCOMPARE(removed.header("Content-Range"), QByteArray("*/*"));
        QCOMPARE(removed.body, body ? QByteArray(R"([{"id":"x1"}])") : QByteArray());
        // The deleted row is gone for later reads too.
        QCOMPARE(get("posts?id=eq.x1", anna).body, QByteArray("[]"));
    }

    void writesAsSingleObject()
    {
        const Headers object{
            {"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}};
        // One inserted row asked for as an object comes back as a JSON object, not an array.
        const HttpResult one = write("POST", "profiles",
            json(QJsonObject{{"id", anna.id}, {"username", "Anna"}, {"email", "anna@example.com"}}),
            anna, object);
        QCOMPARE(one.status, 201);
        QCOMPARE(one.json().object().value("username").toString(), QString("Anna"));

        // Two rows cannot be one object: the whole insert is undone.
        const QJsonArray two{QJsonObject{{"post_id", "p"}, {"user_id", anna.id}},
            QJsonObject{{"post_id", "q"}, {"user_id", anna.id}}};
        // Posts p and q must exist first, or the likes would be refused as likes of posts Anna
        // cannot see.
        QCOMPARE(write("POST", "posts",
                     json(QJsonArray{QJsonObject{{"id", "p"}, {"user_id", anna.id}},
                         QJsonObject{{"id", "q"}, {"user_id", anna.id}}}),
                     anna)
                     .status,
            201);
        // Two likes cannot be one object, so the whole insert is refused with 406.
        const HttpResult refused = write("POST", "post_likes", json(two), anna, object);
        QCOMPARE(refused.status, 406);
        QCOMPARE(errorCode(refused), QString("PGRST116"));
        // Neither like was stored: the insert was rolled back as a whole, not cut to one row.
        QCOMPARE(get("post_likes?select=*", anna).body, QByteArray("[]"));

        // Updates follow the same rule: zero matched rows and two matched rows both give 406.
        const HttpResult noRow
            = write("PATCH", "posts?id=eq.none", json(QJsonObject{{"caption", "x"}}), anna, object);
        QCOMPARE(noRow.status, 406);
        const HttpResult both = write(
            "PATCH", "posts?id=in.(p,q)", json(QJsonObject{{"caption", "x"}}), anna, object);
        QCOMPARE(both.status, 406);
        // Both captions read back as empty, so neither refused PATCH kept its x.
        QCOMPARE(
            column(get("posts?select=caption&order=id", anna), "caption"), QStringList({"", ""}));
    }

    void bulkInsertWithColumns()
    {
        // As supabase-js sends arrays: the union of keys in ?columns; a missing key is NULL.
        const QJsonArray rows{QJsonObject{{"id", "a"}, {"user_id", anna.id}, {"caption", "first"}},
            QJsonObject{{"id", "b"}, {"user_id", anna.id}}};
        // %22 is the quote around each column name. Row b has no caption key and gets null, while
        // trashed, not in the columns list, still gets its default false.
        const HttpResult r = write("POST",
            "posts?columns=%22id%22,%22user_id%22,%22caption%22&select=id,caption,trashed",
            json(rows), anna, kRepresentation);
        QCOMPARE(r.status, 201);
        QCOMPARE(r.body,
            QByteArray(
                R"([{"id":"a","caption":"first","trashed":false},{"id":"b","caption":null,"trashed":false}])"));

        // Without columns, rows whose key sets differ are refused; here the second row lacks id.
        const HttpResult mismatch = write("POST", "posts",
            json(QJsonArray{
                QJsonObject{{"id", "c"}, {"user_id", anna.id}}, QJsonObject{{"user_id", anna.id}}}),
            anna);
        QCOMPARE(mismatch.status, 400);
        QCOMPARE(errorCode(mismatch), QString("PGRST102"));
        // A columns list naming an unknown column is refused as well.
        QCOMPARE(write("POST", "posts?columns=id,nope", json(rows), anna).status, 400);
        // Only a and b exist, so neither refused insert stored anything.
        QCOMPARE(column(get("posts?select=id&order=id", anna), "id"), QStringList({"a", "b"}));
    }

    void badWritesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // ANNA in each body is a placeholder that badWritesChangeNothing replaces with Anna's id
        // before sending.
        const QByteArray ok = R"({"id":"new","user_id":"ANNA"})";
        QTest::newRow("not json") << QByteArray("POST") << "posts" << QByteArray("{\"id\":") << 400
                                  << "PGRST102";
        QTest::newRow("empty body")
            << QByteArray("POST") << "posts" << QByteArray() << 400 << "PGRST102";
        QTest::newRow("a number") << QByteArray("POST") << "posts" << QByteArray("42") << 400
                                  << "PGRST102";
        QTest::newRow("array of numbers")
            << QByteArray("POST") << "posts" << QByteArray("[1,2]") << 400 << "PGRST102";
        // A key with no matching column is refused rather than dropped.
        QTest::newRow("unknown column")
            << QByteArray("POST") << "posts" << QByteArray(R"({"user_id":"ANNA","colour":"red"})")
            << 400 << "PGRST204";
        QTest::newRow("text into number")
            << QByteArray("POST") << "posts"
            << QByteArray(R"({"user_id":"ANNA","latitude":"north"})") << 400 << "22P02";
        // JSON true is not read as a number, though "t" is read as a boolean (see
        // valuesAreReadAsTheColumnTypeDoes).
        QTest::newRow("bool into number")
            << QByteArray("POST") << "posts" << QByteArray(R"({"user_id":"ANNA","latitude":true})")
            << 400 << "22P02";
        QTest::newRow("text into boolean")
            << QByteArray("POST") << "posts"
            << QByteArray(R"({"user_id":"ANNA","trashed":"maybe"})") << 400 << "22P02";
        QTest::newRow("number into boolean")
            << QByteArray("POST") << "posts" << QByteArray(R"({"user_id":"ANNA","trashed":7})")
            << 400 << "22P02";
        QTest::newRow("text into array")
            << QByteArray("POST") << "posts" << QByteArray(R"({"user_id":"ANNA","tags":"sten"})")
            << 400 << "22P02";
        // Array columns take a flat list only.
        QTest::newRow("nested array")
            << QByteArray("POST") << "posts" << QByteArray(R"({"user_id":"ANNA","tags":[["a"]]})")
            << 400 << "22P02";
        QTest::newRow("bad time") << QByteArray("POST") << "posts"
                                  << QByteArray(R"({"user_id":"ANNA","created_at":"yesterday"})")
                                  << 400 << "22007";
        // An explicit null into trashed is refused, where leaving the key out would give the
        // default false.
        QTest::newRow("null into not-null")
            << QByteArray("POST") << "posts" << QByteArray(R"({"user_id":"ANNA","trashed":null})")
            << 400 << "23502";
        // The first row is valid; the whole batch is still refused and stores nothing.
        QTest::newRow("second row bad")
            << QByteArray("POST") << "posts"
            << QByteArray(R"([{"user_id":"ANNA","latitude":1},{"user_id":"ANNA","latitude":"x"}])")
            << 400 << "22P02";
        // p1 is seeded by badWritesChangeNothing before every row, so this insert clashes with it.
        QTest::newRow("duplicate key")
            << QByteArray("POST") << "posts" << QByteArray(R"([{"id":"p1","user_id":"ANNA"}])")
            << 409 << "23505";
        // Two rows of one batch with the same id clash with each other, not with the table.
        QTest::newRow("duplicate within batch")
            << QByteArray("POST") << "posts"
            << QByteArray(R"([{"id":"n","user_id":"ANNA"},{"id":"n","user_id":"ANNA"}])") << 409
            << "23505";
        // A post that is not there is one the writer cannot see.
        QTest::newRow("like of no post")
            << QByteArray("POST") << "post_likes"
            << QByteArray(R"({"post_id":"ghost","user_id":"ANNA"})") << 403 << "42501";
        QTest::newRow("comment on no post")
            << QByteArray("POST") << "comments"
            << QByteArray(R"({"post_id":"ghost","user_id":"ANNA","body":"x"})") << 403 << "42501";
        // PATCH takes one object, not an array.
        QTest::newRow("patch array") << QByteArray("PATCH") << "posts?id=eq.p1"
                                     << QByteArray(R"([{"caption":"x"}])") << 400 << "PGRST102";
        QTest::newRow("patch unknown column")
            << QByteArray("PATCH") << "posts?id=eq.p1" << QByteArray(R"({"colour":"red"})") << 400
            << "PGRST204";
        QTest::newRow("patch wrong type")
            << QByteArray("PATCH") << "posts?id=eq.p1" << QByteArray(R"({"trashed":"yes please"})")
            << 400 << "22P02";
        QTest::newRow("patch null trashed") << QByteArray("PATCH") << "posts?id=eq.p1"
                                            << QByteArray(R"({"trashed":null})") << 400 << "23502";
        // Moving p2 onto p1's id clashes with the seeded p1.
        QTest::newRow("patch to taken key") << QByteArray("PATCH") << "posts?id=eq.p2"
                                            << QByteArray(R"({"id":"p1"})") << 409 << "23505";
        // A bad filter stops a DELETE before any row is touched.
        QTest::newRow("bad filter on delete")
            << QByteArray("DELETE") << "posts?id=zz.p1" << QByteArray() << 400 << "PGRST100";
        QTest::newRow("unknown table") << QByteArray("POST") << "photos" << ok << 404 << "PGRST205";
        // PUT is refused with 405 whatever the body.
        QTest::newRow("put") << QByteArray("PUT") << "posts?id=eq.p1" << ok << 405 << "PGRST117";
        // An upsert whose conflict target is not the primary key is refused;
        // upsertMergesOnThePrimaryKey uses on_conflict=id instead.
        QTest::newRow("upsert on other target")
            << QByteArray("POST") << "profiles?on_conflict=username"
            << QByteArray(R"({"id":"ANNA","username":"x"})") << 400 << "42P10";
    }
    void badWritesChangeNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Seeds two posts and a comment so the duplicate, patch and delete rows have rows to act
        // on and the dump has content to compare.
        QCOMPARE(
            write("POST", "posts",
                json(QJsonArray{QJsonObject{{"id", "p1"}, {"user_id", anna.id}, {"caption", "ett"}},
                    QJsonObject{{"id", "p2"}, {"user_id", anna.id}, {"caption", "två"}}}),
                anna)
                .status,
            201);
        QCOMPARE(
            write("POST", "comments",
                json(QJsonObject{{"post_id", "p1"}, {"user_id", anna.id}, {"body", "c"}}), anna)
                .status,
            201);
        const QByteArray before = tableDump();

        // Replaces the placeholder in the row's own copy of the body; the data table is untouched.
        body.replace("ANNA", anna.id.toUtf8());
        // Rows ask for the representation. The on_conflict row asks for merging instead, so the
        // refusal comes on the upsert path.
        Headers prefer{{"Prefer", "return=representation"}};
        if (query.contains("on_conflict"))
            prefer = {{"Prefer", "resolution=merge-duplicates"}};
        const HttpResult r = write(method, query, body, anna, prefer);
        QCOMPARE(r.status, status);
        QCOMPARE(errorCode(r), code);
        // Every error body has exactly these four keys (keys() is sorted).
        QCOMPARE(r.json().object().keys(), QStringList({"code", "details", "hint", "message"}));
        // The refused write must leave every table, as Anna reads it, byte for byte the same.
        QCOMPARE(tableDump(), before);
    }

    void errorBodiesNameTheProblem()
    {
        QCOMPARE(write("POST", "posts", json(QJsonObject{{"id", "p1"}, {"user_id", anna.id}}), anna)
                     .status,
            201);
        const HttpResult dup
            = write("POST", "posts", json(QJsonObject{{"id", "p1"}, {"user_id", anna.id}}), anna);
        // The whole object is compared: hint is present as null, and details names the clashing
        // key value.
        QCOMPARE(dup.json().object(),
            QJsonObject({{"code", "23505"},
                {"message", "duplicate key value violates unique constraint \"posts_pkey\""},
                {"details", "Key (id)=(p1) already exists."}, {"hint", QJsonValue::Null}}));
        // Past the row rules (the service role), the foreign key speaks.
        const User service{QString(), server->serviceToken()};
        // The service role gets past the row rules, so a like of a missing post reaches the
        // foreign key and gets its message, instead of the 403 an ordinary user gets.
        const HttpResult fk = write("POST", "post_likes",
            json(QJsonObject{{"post_id", "ghost"}, {"user_id", anna.id}}), service);
        QCOMPARE(fk.json().object().value("message").toString(),
            QString("insert or update on table \"post_likes\" violates foreign key constraint "
                    "\"post_likes_post_id_fkey\""));
        QCOMPARE(fk.json().object().value("details").toString(),
            QString("Key (post_id)=(ghost) is not present in table \"posts\"."));
        const HttpResult column = write(
            "POST", "posts", json(QJsonObject{{"user_id", anna.id}, {"colour", "red"}}), anna);
        // The message names both the unknown column and its table.
        QCOMPARE(column.json().object().value("message").toString(),
            QString("Could not find the 'colour' column of 'posts' in the schema cache"));
        const HttpResult type = write(
            "POST", "posts", json(QJsonObject{{"user_id", anna.id}, {"latitude", "north"}}), anna);
        // The message names the column type and quotes the rejected value.
        QCOMPARE(type.json().object().value("message").toString(),
            QString("invalid input syntax for type double precision: \"north\""));
    }

    void valuesAreReadAsTheColumnTypeDoes()
    {
        // Sent as the service role, the only role allowed to set created_at.
        const HttpResult r = write("POST", "posts?select=latitude,trashed,caption,tags,created_at",
            json(QJsonObject{{"user_id", anna.id}, {"latitude", "59.5"}, {"trashed", "t"},
                {"caption", 12}, {"tags", QJsonArray{"a", 2, QJsonValue::Null}},
                {"created_at", "2025-05-01T14:34:56.789+02:00"}}),
            User{QString(), server->serviceToken()}, kRepresentation);
        QCOMPARE(r.status, 201);
        // Each value is converted to its column's type. "59.5" becomes a number and "t" becomes
        // true. 12 becomes "12", the 2 inside tags becomes "2" and the null stays null.
        // 14:34:56.789+02:00 becomes 12:34:56.789000 UTC.
        QCOMPARE(r.body,
            QByteArray(R"([{"latitude":59.5,"trashed":true,"caption":"12","tags":["a","2",null],)"
                       R"("created_at":"2025-05-01T12:34:56.789000+00:00"}])"));
    }

    void textSurvivesTheRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes and backslashes") << QString("a\"b\\c");
        // Includes CR and the characters 1 and 31, which JSON must escape.
        QTest::newRow("control characters")
            << QString("rad 1\nrad 2\ttab\r") + QChar(1) + QChar(31);
        QTest::newRow("swedish and emoji") << QString::fromUtf8("Åsa såg älgen 🦌");
        QTest::newRow("looks like json") << QString("{\"x\":[1,2]}");
    }
    void textSurvivesTheRoundTrip()
    {
        QFETCH(QString, text);
        // The same text goes into a plain column and into an array element.
        const HttpResult r = write("POST", "posts?select=caption,tags",
            json(QJsonObject{{"user_id", anna.id}, {"caption", text}, {"tags", QJsonArray{text}}}),
            anna, kRepresentation);
        QCOMPARE(r.status, 201);
        QCOMPARE(r.json().array().first().toObject().value("caption").toString(), text);
        // Each row runs on a fresh server, so the first post read is the one just written.
        const HttpResult read = get("posts?select=caption,tags", anna);
        // The read body must still parse as JSON after carrying the text.
        QVERIFY(!read.json().isNull());
        QCOMPARE(read.json().array().first().toObject().value("caption").toString(), text);
        QCOMPARE(read.json().array().first().toObject().value("tags").toArray(), QJsonArray{text});
    }

    void upsertMergesOnThePrimaryKey()
    {
        // Bo's post p1 gives Anna's like a post she can see.
        QCOMPARE(
            write("POST", "posts", json(QJsonObject{{"id", "p1"}, {"user_id", bo.id}}), bo).status,
            201);
        const Headers merge{{"Prefer", "resolution=merge-duplicates, return=representation"}};
        const QJsonObject likeRow{{"post_id", "p1"}, {"user_id", anna.id}};
        const QByteArray like = json(likeRow);
        const HttpResult first = write("POST", "post_likes", like, anna, merge);
        QCOMPARE(first.status, 201);
        const HttpResult second = write("POST", "post_likes", like, anna, merge);
        // The second identical like merges into the first: 200 instead of 201, one row returned,
        // still one stored.
        QCOMPARE(second.status, 200);
        QCOMPARE(second.json().array().size(), 1);
        QCOMPARE(get("post_likes?select=*", anna).json().array().size(), 1);
        // Without merging, the same like is a duplicate.
        QCOMPARE(write("POST", "post_likes", like, anna).status, 409);

        // A merge changes only the columns it carries.
        const QJsonObject profile{
            {"id", anna.id}, {"username", "Anna"}, {"email", "anna@example.com"}};
        // Merging a row that does not exist yet is a plain insert and answers 201.
        QCOMPARE(write("POST", "profiles", json(profile), anna, merge).status, 201);
        // The preferences come in the opposite order from merge, showing Prefer is read as a list.
        const HttpResult renamed = write("POST", "profiles?on_conflict=id",
            json(QJsonObject{{"id", anna.id}, {"username", "Annika"}}), anna,
            {{"Prefer", "return=representation,resolution=merge-duplicates"}});
        QCOMPARE(renamed.status, 200);
        // Addresses are kept with the accounts, not in profiles.
        QVERIFY(renamed.json().array().first().toObject().value("email").isNull());
        QCOMPARE(renamed.json().array().first().toObject().value("username").toString(),
            QString("Annika"));

        // ignore-duplicates keeps the stored row.
        const HttpResult ignored
            = write("POST", "profiles", json(QJsonObject{{"id", anna.id}, {"username", "Other"}}),
                anna, {{"Prefer", "resolution=ignore-duplicates, return=representation"}});
        // The conflicting row is skipped: 200, an empty array, and the stored username stays
        // Annika.
        QCOMPARE(ignored.status, 200);
        QCOMPARE(ignored.body, QByteArray("[]"));
        QCOMPARE(column(get("profiles?select=username", anna), "username"), QStringList{"Annika"});

        // Mixed batch: one new row, one merged row.
        QCOMPARE(
            write("POST", "posts", json(QJsonObject{{"id", "p2"}, {"user_id", bo.id}}), bo).status,
            201);
        const HttpResult mixed = write("POST", "post_likes",
            json(QJsonArray{likeRow, QJsonObject{{"post_id", "p2"}, {"user_id", anna.id}}}), anna,
            merge);
        // One new row in the batch is enough for 201 even though the other merged.
        QCOMPARE(mixed.status, 201);
        QCOMPARE(get("post_likes?select=*", anna).json().array().size(), 2);
        // The same row twice in one merging batch is refused with 400 rather than merged with
        // itself.
        const HttpResult twice
            = write("POST", "post_likes", json(QJsonArray{likeRow, likeRow}), anna, merge);
        QCOMPARE(twice.status, 400);
        QCOMPARE(errorCode(twice), QString("21000"));
    }

    void displayNamesAreUniqueIgnoringCase_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("status");
        QTest::newRow("same") << "Anna"
                              << "Anna" << 409;
        QTest::newRow("other case") << "Anna"
                                    << "aNNA" << 409;
        QTest::newRow("swedish letters") << "Åsa"
                                         << "åSA" << 409;
        QTest::newRow("different") << "Anna"
                                   << "Anne" << 201;
        // _ and % are ordinary characters in the uniqueness check, so a_b% and axb% are different
        // names.
        QTest::newRow("wildcard characters are plain") << "a_b%"
                                                       << "axb%" << 201;
    }
    void displayNamesAreUniqueIgnoringCase()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, status);
        // Anna claims the first name with a plain insert.
        QCOMPARE(
            write("POST", "profiles", json(QJsonObject{{"id", anna.id}, {"username", first}}), anna)
                .status,
            201);
        // Bo upserts his own id. merge-duplicates covers a clash on id, but a clash on username
        // still gives 409.
        const HttpResult r
            = write("POST", "profiles", json(QJsonObject{{"id", bo.id}, {"username", second}}), bo,
                {{"Prefer", "resolution=merge-duplicates"}});
        QCOMPARE(r.status, status);
        if (status == 409) {
            QCOMPARE(errorCode(r), QString("23505"));
            QCOMPARE(r.json().object().value("message").toString(),
                QString("duplicate key value violates unique constraint "
                        "\"profiles_username_lower_key\""));
            // Bo's profile was not stored.
            QCOMPARE(get("profiles?select=id", anna).json().array().size(), 1);
        }
        // The claimed name is found by an escaped case-insensitive pattern.
        QString pattern = first;
        // Backslashes are doubled first, so the ones added for % and _ are not doubled again. a_b%
        // becomes a\_b\%, which matches only that literal text, so axb% is not found as well.
        pattern.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
        // Upper-cased to show that ilike ignores case, then percent-encoded so the backslashes and
        // % survive the query string.
        const HttpResult found = get("profiles?select=id&username=ilike."
                + QString::fromUtf8(QUrl::toPercentEncoding(pattern.toUpper())),
            bo);
        // Read as Bo, only Anna's id must match: Bo's profile is either absent or holds a name the
        // escaped pattern does not match.
        QCOMPARE(column(found, "id"), QStringList{anna.id});
    }

    // The database needs nothing of the server's to be checked: a plain sqlite3 connection,
    // with no collation or function registered, finds the file sound, indexes included.
    void databaseOpensWithoutTheServer()
    {
        // A non-ASCII username puts a row under the case-ignoring username rule before the file is
        // checked.
        QCOMPARE(
            write("POST", "profiles",
                json(QJsonObject{{"id", anna.id}, {"username", QString::fromUtf8("Åsa")}}), anna)
                .status,
            201);
        sqlite3 *db = nullptr;
        // The database file is lykoro.db in the server's data directory.
        const QByteArray path = QDir(server->dataDir()).filePath("lykoro.db").toUtf8();
        // Opened read-only with plain sqlite3 while the test server is still running.
        QCOMPARE(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // The guard closes the connection on any early return from a failed QCOMPARE below.
        const auto closer = qScopeGuard([db] { sqlite3_close(db); });
        sqlite3_stmt *check = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        // Declared after closer, so it is destroyed first and the statement is finalized before
        // the connection closes.
        const auto finalizer = qScopeGuard([check] { sqlite3_finalize(check); });
        // integrity_check answers a single row reading ok when it finds nothing wrong.
        QCOMPARE(sqlite3_step(check), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(check, 0))),
            QByteArray("ok"));
    }

    void updateKeepsTimeAndPlace()
    {
        QCOMPARE(write("POST", "posts", json(QJsonObject{{"id", "p1"}, {"user_id", anna.id}}), anna)
                     .status,
            201);
        QCOMPARE(write("POST", "posts", json(QJsonObject{{"id", "p2"}, {"user_id", anna.id}}), anna)
                     .status,
            201);
        // The body, ordered newest first, is kept as text to compare after the two updates.
        const QString before = get("posts?select=id,created_at&order=created_at.desc", anna).body;
        QCOMPARE(
            write("PATCH", "posts?id=eq.p1", json(QJsonObject{{"trashed", true}}), anna).status,
            204);
        // While trashed, p1 drops out of the untrashed filter.
        QCOMPARE(column(get("posts?select=id&trashed=eq.false", anna), "id"), QStringList{"p2"});
        QCOMPARE(
            write("PATCH", "posts?id=eq.p1", json(QJsonObject{{"trashed", false}}), anna).status,
            204);
        // After trashing and restoring, ids, times and order read back identical, so an update
        // leaves created_at as it was.
        QCOMPARE(
            QString(get("posts?select=id,created_at&order=created_at.desc", anna).body), before);
    }

    void deletingAPostRemovesItsLikesAndComments()
    {
        QCOMPARE(write("POST", "posts", json(QJsonObject{{"id", "p1"}, {"user_id", anna.id}}), anna)
                     .status,
            201);
        QCOMPARE(write("POST", "posts", json(QJsonObject{{"id", "p2"}, {"user_id", anna.id}}), anna)
                     .status,
            201);
        // Bo likes and comments on both posts, so p2's rows show that the delete reaches only
        // p1's.
        for (const char *post : {"p1", "p2"}) {
            QCOMPARE(write("POST", "post_likes",
                         json(QJsonObject{{"post_id", post}, {"user_id", bo.id}}), bo)
                         .status,
                201);
            QCOMPARE(
                write("POST", "comments",
                    json(QJsonObject{{"post_id", post}, {"user_id", bo.id}, {"body", "fin"}}), bo)
                    .status,
                201);
        }
        // Anna deletes her post, and Bo's like and comment on it go with it.
        QCOMPARE(write("DELETE", "posts?id=eq.p1", {}, anna).status, 204);
        QCOMPARE(column(get("post_likes?select=post_id", anna), "post_id"), QStringList{"p2"});
        QCOMPARE(column(get("comments?select=post_id", anna), "post_id"), QStringList{"p2"});
    }

    void committedChangesArePublished()
    {
        using lykoro::server::ChangeBus;
        using lykoro::server::RowChange;
        // seen is appended in the bus's thread and read in the test thread, so every access goes
        // through mutex.
        QMutex mutex;
        QList<RowChange> seen;
        QMetaObject::Connection connection;
        // The connection is made on the server thread with changeBus as its context object, so the
        // lambda runs in that object's thread. It captures locals by reference and is disconnected
        // at the end.
        server->embedded()->runOnServerThread([&](lykoro::server::LocalServer &local) {
            connection = QObject::connect(local.changeBus(), &ChangeBus::committed,
                local.changeBus(), [&](const RowChange &change) {
                    QMutexLocker lock(&mutex);
                    seen.append(change);
                });
        });
        // Returns everything seen so far and leaves the list empty, so each check sees only the
        // changes since the last take.
        const auto take = [&] {
            QMutexLocker lock(&mutex);
            return std::exchange(seen, {});
        };

        QCOMPARE(write("POST", "posts",
                     json(QJsonObject{{"id", "p1"}, {"user_id", anna.id}, {"caption", "ny"}}), anna)
                     .status,
            201);
        // The checks right after each write expect its change to have been published by the time
        // its response came back.
        QList<RowChange> changes = take();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].type, RowChange::Type::Insert);
        QCOMPARE(changes[0].table, QString("posts"));
        QCOMPARE(changes[0].record.value("id").toString(), QString("p1"));
        QCOMPARE(changes[0].record.value("trashed"), QJsonValue(false));
        QVERIFY(!changes[0].record.value("created_at").toString().isEmpty());
        // commitTimestamp is UTC with milliseconds and Z, unlike the six-digit +00:00 form of row
        // times.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                    .match(changes[0].commitTimestamp)
                    .hasMatch());

        QCOMPARE(
            write("PATCH", "posts?id=eq.p1", json(QJsonObject{{"trashed", true}}), anna).status,
            204);
        changes = take();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].type, RowChange::Type::Update);
        QCOMPARE(changes[0].oldRecord.value("trashed"), QJsonValue(false));
        QCOMPARE(changes[0].record.value("trashed"), QJsonValue(true));
        // An update carries both the old and the new row; created_at is the same in both.
        QCOMPARE(changes[0].record.value("created_at"), changes[0].oldRecord.value("created_at"));

        // Refused and failed writes publish nothing, also for the rows before the failing one.
        QCOMPARE(
            write("PATCH", "posts?id=eq.p1", json(QJsonObject{{"caption", "x"}}), bo).status, 204);
        // The batch fails on p1's duplicate; p2, before it, is neither kept nor published.
        QCOMPARE(write("POST", "posts",
                     json(QJsonArray{QJsonObject{{"id", "p2"}, {"user_id", anna.id}},
                         QJsonObject{{"id", "p1"}, {"user_id", anna.id}}}),
                     anna)
                     .status,
            409);
        // Bo may not insert a post in Anna's name: 403.
        QCOMPARE(write("POST", "posts", json(QJsonObject{{"user_id", anna.id}}), bo).status, 403);
        QVERIFY(take().isEmpty());

        // Merging into the existing p1 is published as an Update, not an Insert. trashed stays
        // true because the merge did not carry it.
        QCOMPARE(write("POST", "posts",
                     json(QJsonObject{{"id", "p1"}, {"user_id", anna.id}, {"caption", "igen"}}),
                     anna, {{"Prefer", "resolution=merge-duplicates"}})
                     .status,
            200);
        changes = take();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].type, RowChange::Type::Update);
        QCOMPARE(changes[0].record.value("caption").toString(), QString("igen"));
        QCOMPARE(changes[0].record.value("trashed"), QJsonValue(true));

        QCOMPARE(write("DELETE", "posts?id=eq.p1", {}, anna).status, 204);
        changes = take();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].type, RowChange::Type::Delete);
        // A delete carries only the old row; the new record is empty.
        QVERIFY(changes[0].record.isEmpty());
        QCOMPARE(changes[0].oldRecord.value("id").toString(), QString("p1"));
        QCOMPARE(changes[0].oldRecord.value("user_id").toString(), anna.id);

        // Disconnects on the server thread before the captured locals go out of scope.
        server->embedded()->runOnServerThread(
            [&](lykoro::server::LocalServer &) { QObject::disconnect(connection); });
    }

    void oversizedBodyIsRefused()
    {
        lykoro::server::ServerOptions options;
        // A cap of 1000 bytes, while the body below carries a 2000-character caption.
        options.maxRequestBytes = 1000;
        // A server of its own, so the shared server's options stay as they are.
        TestServer small(options);
        QVERIFY(small.isRunning());
        const User u = signIn(small, "c@example.com");
        const QByteArray big
            = json(QJsonObject{{"user_id", u.id}, {"caption", QString(2000, 'x')}});
        const HttpResult r = small.send("POST", "/rest/v1/posts", big, small.headers(u.token));
        QCOMPARE(r.status, 413);
        // The refused body stored nothing.
        QCOMPARE(small.send("GET", "/rest/v1/posts?select=id", {}, small.headers(u.token)).body,
            QByteArray("[]"));
        // A small body afterwards still goes through, so the refusal did not stop the server from
        // serving.
        QCOMPARE(small
                     .send("POST", "/rest/v1/posts", json(QJsonObject{{"user_id", u.id}}),
                         small.headers(u.token))
                     .status,
            201);
    }
};

QTEST_GUILESS_MAIN(TestServerWrites)
#include "test_server_writes.moc"
