// The table service: reads, filters, order, writes, return forms and errors, over HTTP.
#include "server_test_util.h"

#include <QRegularExpression>
#include <QTest>

using lykoro::test::Headers;
using lykoro::test::HttpResult;
using lykoro::test::TestServer;
using namespace servertest;

// Qt Test case for the read side of the REST endpoints. Every test function reads from one server
// seeded once in initTestCase. The data-driven expectations below are worked out from those five
// posts, so they hold only while no test here writes to that server.
class TestServerRest : public QObject {
    Q_OBJECT

private:
    // Shared by all test functions; created in initTestCase and dropped in cleanupTestCase.
    std::unique_ptr<TestServer> server;
    // Each user's id is used as the user_id of the seeded rows and in filters, and its token
    // authenticates that user's requests.
    User anna, bo;
    // Longer tables than a read may answer with: one server with the hosted default cap, one
    // without a cap, each holding the same rowsPastCap posts of one user.
    static constexpr int rowsPastCap = 1500;
    // Pairs a long-table server with the user who owns every row in it. author is left empty when
    // seeding fails, and the tests check author.id before relying on the table.
    struct Long {
        std::unique_ptr<TestServer> server;
        User author;
    };
    // Built on first use by rowCapAndRange or writesPastTheCap and kept until cleanupTestCase, so
    // each server is seeded with its 1500 rows only once.
    Long capped, uncapped;

    // Starts a server with the given maxRows (rowCapAndRange passes 1000 for capped and 0 for
    // uncapped), signs one user in, and inserts all rows in a single POST. A server that fails to
    // start is returned without an author, and the caller's QVERIFY on isRunning reports it.
    static Long longTable(qint64 maxRows)
    {
        lykoro::server::ServerOptions options;
        options.maxRows = maxRows;
        Long table{std::make_unique<TestServer>(options), {}};
        if (!table.server->isRunning())
            return table;
        table.author = signIn(*table.server, "lang@example.com");
        QJsonArray rows;
        // Ids are zero-padded to four digits (c0000 through c1499), so order=id, a text sort,
        // follows insertion order. Unpadded, c200 would sort before c21 because '0' < '1'; padded,
        // c0200 correctly follows c0199.
        for (int i = 0; i < rowsPastCap; ++i)
            rows.append(QJsonObject{
                {"id", QString("c%1").arg(i, 4, 10, QChar('0'))}, {"user_id", table.author.id}});
        const HttpResult r = table.server->send(
            "POST", "/rest/v1/posts", json(rows), table.server->headers(table.author.token));
        // A refused seed clears author, so the caller's check on author.id fails instead of
        // comparing ranges against an empty table.
        if (r.status != 201)
            table.author = {};
        return table;
    }

    // Every request goes under /rest/v1/ with the user's auth headers; any extra headers are added
    // by with() for that request only.
    HttpResult get(const QString &query, const User &as, const Headers &extra = {})
    {
        return server->send("GET", "/rest/v1/" + query, {}, with(server->headers(as.token), extra));
    }
    HttpResult write(const QByteArray &method, const QString &query, const QByteArray &body,
        const User &as, const Headers &extra = {})
    {
        return server->send(
            method, "/rest/v1/" + query, body, with(server->headers(as.token), extra));
    }
    int rowCount(const QString &table)
    {
        // Counted as the table's owner-independent reader: every row both users can see.
        const HttpResult r = get(table + "?select=*", anna);
        return int(r.json().array().size());
    }
    // Starts from id and author, then copies every key of more over it, so more can also override
    // id or user_id.
    QJsonObject post(const QString &id, const QString &author, const QJsonObject &more = {})
    {
        QJsonObject row{{"id", id}, {"user_id", author}};
        for (auto it = more.begin(); it != more.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }

private Q_SLOTS:
    // Seeds p1, p2 and p5 for Anna and p3 and p4 for Bo, then trashes p5 and p4 each through its
    // own author. The filter, order, range and single-object expectations below all count on
    // exactly this data.
    void initTestCase()
    {
        server = std::make_unique<TestServer>();
        QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
        anna = signIn(*server, "anna@example.com");
        bo = signIn(*server, "bo@example.com");
        QVERIFY(!anna.token.isEmpty() && !bo.token.isEmpty());

        // The values are picked for the filters. p2's 10:00+01:00 is 09:00 UTC. p5's time has no
        // zone and carries microseconds. p2 and p5 have a null latitude, and the captions hold %,
        // _ and a non-ASCII letter for the pattern tests.
        const QJsonArray annas{
            post("p1", anna.id,
                {{"caption", "Sten i skogen"}, {"tags", QJsonArray{"sten"}}, {"latitude", 59.1},
                    {"longitude", 18.0}, {"created_at", "2025-01-01T10:00:00Z"}}),
            post("p2", anna.id,
                {{"caption", "100% ek_träd"}, {"tags", QJsonArray{}},
                    {"latitude", QJsonValue::Null}, {"longitude", 18.5},
                    {"created_at", "2025-01-02T10:00:00+01:00"}}),
            post("p5", anna.id,
                {{"caption", "Gammal kyrka"}, {"tags", QJsonArray{}},
                    {"latitude", QJsonValue::Null}, {"longitude", QJsonValue::Null},
                    {"created_at", "2025-01-03 10:00:00.123456"}})};
        // Written by the service role: only it may give rows times of its own (or none).
        const User service{QString(), server->serviceToken()};
        // Both inserts send no Prefer header, so success is a bare 201.
        QCOMPARE(write("POST", "posts", json(annas), service).status, 201);
        // Trashing is a separate PATCH by the row's own author after the insert; without Prefer it
        // answers 204.
        QCOMPARE(
            write("PATCH", "posts?id=eq.p5", json(QJsonObject{{"trashed", true}}), anna).status,
            204);
        // p3 has no created_at, which gives the order tests their one null time. p4 has a null
        // caption and is trashed, so Anna never sees it.
        const QJsonArray bos{
            post("p3", bo.id,
                {{"caption", "Runsten"}, {"tags", QJsonArray{"sten", "runor"}}, {"latitude", 60.0},
                    {"longitude", QJsonValue::Null}, {"created_at", QJsonValue::Null}}),
            post("p4", bo.id,
                {{"caption", QJsonValue::Null}, {"tags", QJsonArray{}}, {"latitude", 1.0},
                    {"longitude", 1.0}, {"created_at", "2025-01-05T00:00:00Z"}})};
        QCOMPARE(write("POST", "posts", json(bos), service).status, 201);
        QCOMPARE(
            write("PATCH", "posts?id=eq.p4", json(QJsonObject{{"trashed", true}}), bo).status, 204);
    }
    // capped and uncapped may still be empty here if their tests did not run; assigning {} to them
    // is harmless either way.
    void cleanupTestCase()
    {
        server.reset();
        capped = {};
        uncapped = {};
    }

    // filtersAndOrder compares the id list as it stands, so each expected list is in the exact
    // order the server must return.
    void filtersAndOrder_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        const QString base = "posts?select=id&";
        // Seen by Anna: p1, p2, p3, p5 (her own trashed post); Bo's trashed p4 is hidden.
        QTest::newRow("desc puts nulls first")
            << base + "order=created_at.desc" << QStringList{"p3", "p5", "p2", "p1"};
        // Sorted by UTC time descending, the posts run p5 (01-03), p2 (01-02 09:00Z), p1 (01-01).
        // With nullslast, p3's null time moves from first to last.
        QTest::newRow("desc nullslast")
            << base + "order=created_at.desc.nullslast" << QStringList{"p5", "p2", "p1", "p3"};
        // Ascending order is the reverse, and here the null falls last without being asked.
        QTest::newRow("asc puts nulls last")
            << base + "order=created_at.asc" << QStringList{"p1", "p2", "p5", "p3"};
        QTest::newRow("default is asc")
            << base + "order=created_at" << QStringList{"p1", "p2", "p5", "p3"};
        // nullsfirst overrides the ascending default and puts p3 before every dated post.
        QTest::newRow("asc nullsfirst")
            << base + "order=created_at.asc.nullsfirst" << QStringList{"p3", "p1", "p2", "p5"};
        // The first key groups one author's posts before the other's, depending on how the two
        // generated ids compare as text. Inside Anna's group, time descending gives p5, p2, p1.
        QTest::newRow("two keys") << base + "order=user_id.asc,created_at.desc.nullslast"
                                  << (anna.id < bo.id ? QStringList{"p5", "p2", "p1", "p3"}
                                                      : QStringList{"p3", "p5", "p2", "p1"});
        // trashed=eq.false drops p5. The rest sorted descending with nulls last is p2, p1, then p3
        // with no time. limit=300 is above the row count and cuts nothing.
        QTest::newRow("feed") << base + "trashed=eq.false&order=created_at.desc.nullslast&limit=300"
                              << QStringList{"p2", "p1", "p3"};
        // The boolean value accepts f for false.
        QTest::newRow("eq f") << base + "trashed=eq.f&order=id" << QStringList{"p1", "p2", "p3"};
        QTest::newRow("is false") << base + "trashed=is.false&order=id"
                                  << QStringList{"p1", "p2", "p3"};
        QTest::newRow("trash") << base + "trashed=eq.true&order=id" << QStringList{"p5"};
        // The value after is. is matched without regard to case, and there is no order here
        // because only one row matches.
        QTest::newRow("is true") << base + "trashed=is.TRUE" << QStringList{"p5"};
        // Both filters must hold: not trashed and a latitude present. p2 and p5 have none, and p5
        // is trashed as well.
        QTest::newRow("not null") << base
                + "trashed=eq.false&latitude=not.is.null&order=created_at.desc.nullslast"
                                  << QStringList{"p1", "p3"};
        // is.not_null is the same test as not.is.null above, spelled as one is. value.
        QTest::newRow("is not_null")
            << base + "latitude=is.not_null&order=id" << QStringList{"p1", "p3"};
        QTest::newRow("is null") << base + "latitude=is.null&order=id" << QStringList{"p2", "p5"};
        QTest::newRow("by author") << base + "user_id=eq." + bo.id << QStringList{"p3"};
        QTest::newRow("neq") << base + "user_id=neq." + bo.id + "&order=id"
                             << QStringList{"p1", "p2", "p5"};
        // 59.5 falls between p1's 59.1 and p3's 60.0. Null latitudes never compare true.
        QTest::newRow("gt number") << base + "latitude=gt.59.5" << QStringList{"p3"};
        // p2 was written as 10:00+01:00 and is stored as 09:00 UTC, equal to the bound, so lte
        // keeps it. p5 (01-03) is later, and p3, with no time, does not match.
        QTest::newRow("lte time") << base + "created_at=lte.2025-01-02T09:00:00Z&order=id"
                                  << QStringList{"p1", "p2"};
        // * stands for any run of characters. ilike finds Sten in p1 and sten inside Runsten.
        QTest::newRow("ilike contains")
            << base + "caption=ilike.*sten*&order=id" << QStringList{"p1", "p3"};
        // Without a leading *, the pattern must match from the start, which excludes Runsten.
        QTest::newRow("ilike prefix") << base + "caption=ilike.sten*" << QStringList{"p1"};
        // %25 decodes to %, which works as a wildcard just like *, and KYRKA matches kyrka
        // regardless of case.
        QTest::newRow("ilike percent wildcard")
            << base + "caption=ilike.%25KYRKA" << QStringList{"p5"};
        // Only Runsten has lowercase sten; p1's Sten is capitalised.
        QTest::newRow("like is case-sensitive")
            << base + "caption=like.*sten*" << QStringList{"p3"};
        // An unescaped _ matches exactly one character, here the % in p2's caption 100% ek_träd.
        QTest::newRow("underscore matches one")
            << base + "caption=ilike.100_*" << QStringList{"p2"};
        // %5C decodes to a backslash, so the pattern is 100\%*. The escaped % is taken literally
        // and matches the % right after 100.
        QTest::newRow("escaped percent") << base + "caption=ilike.100%5C%25*" << QStringList{"p2"};
        // 100\_* needs a literal underscore straight after 100, but p2 has % there, so nothing
        // matches.
        QTest::newRow("escaped underscore") << base + "caption=ilike.100%5C_*" << QStringList{};
        // Escaping an ordinary letter just leaves it plain, so \gammal* behaves as gammal* and
        // finds Gammal kyrka.
        QTest::newRow("escaped letter") << base + "caption=ilike.%5Cgammal*" << QStringList{"p5"};
        // %C3%84 is the UTF-8 encoding of Ä. Case is ignored beyond ASCII, so EK_TRÄD matches
        // ek_träd, with the _ standing for its own underscore.
        QTest::newRow("non-ascii ignores case")
            << base + "caption=ilike.*EK_TR%C3%84D" << QStringList{"p2"};
        // In the query string + decodes to a space, giving the pattern sten i skogen.
        QTest::newRow("plus is a space")
            << base + "caption=ilike.sten+i+skogen" << QStringList{"p1"};
        // %2B decodes to a literal plus, so the value is Sten+i+skogen and eq finds nothing.
        QTest::newRow("encoded plus is a plus")
            << base + "caption=eq.Sten%2Bi%2Bskogen" << QStringList{};
        // %20 decodes to a space, so eq sees the exact caption of p1.
        QTest::newRow("encoded space")
            << base + "caption=eq.Sten%20i%20skogen" << QStringList{"p1"};
        // Both Sten captions are excluded, which leaves the two Anna posts without it.
        QTest::newRow("not ilike drops nulls")
            << base + "caption=not.ilike.*sten*&order=id" << QStringList{"p2", "p5"};
        // An id absent from the table, here nope, simply matches nothing; it is not an error.
        QTest::newRow("in list") << base + "id=in.(p1,p3,nope)&order=id" << QStringList{"p1", "p3"};
        // %22 quotes let a list element contain spaces; the unquoted Runsten sits beside it.
        QTest::newRow("in quoted") << base + "caption=in.(%22Sten i skogen%22,Runsten)&order=id"
                                   << QStringList{"p1", "p3"};
        // eq.null compares the caption with the four-letter text null rather than testing for
        // NULL, so no visible row matches.
        QTest::newRow("eq null is text") << base + "caption=eq.null" << QStringList{};
        // Same order as desc nullslast above (p5, p2, p1, p3); the first two are kept.
        QTest::newRow("limit") << base + "order=created_at.desc.nullslast&limit=2"
                               << QStringList{"p5", "p2"};
        // Skipping one row and keeping two gives p2, p1.
        QTest::newRow("offset") << base + "order=created_at.desc.nullslast&limit=2&offset=1"
                                << QStringList{"p2", "p1"};
        // limit=0 is accepted and returns an empty array, not an error.
        QTest::newRow("limit zero") << base + "limit=0" << QStringList{};
        QTest::newRow("no match") << base + "id=eq.zzz" << QStringList{};
    }
    void filtersAndOrder()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        // All rows read as Anna, so the hidden p4 never shows up in any expected list.
        const HttpResult r = get(query, anna);
        QCOMPARE(r.status, 200);
        // Content-Type is checked byte for byte, charset suffix included.
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(r.json().isArray());
        QCOMPARE(column(r, "id"), ids);
    }

    void rowValuesHaveTheirTypes()
    {
        const HttpResult r = get("posts?id=eq.p1", anna);
        QCOMPARE(r.status, 200);
        const QJsonObject row = r.json().array().first().toObject();
        const QStringList keys{"caption", "created_at", "id", "image_url", "latitude", "longitude",
            "media_type", "place_name", "tags", "thumb_url", "trashed", "user_id", "username"};
        // QJsonObject keeps its keys sorted, so this checks the exact set of columns a default
        // select returns, not their order in the body.
        QCOMPARE(row.keys(), keys);
        QCOMPARE(row.value("tags").toArray(), QJsonArray{"sten"});
        // trashed comes back as a JSON boolean and latitude as a number, not as text.
        QCOMPARE(row.value("trashed"), QJsonValue(false));
        QCOMPARE(row.value("latitude"), QJsonValue(59.1));
        // A column never written reads as JSON null, not as a missing key.
        QCOMPARE(row.value("image_url"), QJsonValue(QJsonValue::Null));
        // Times come back with six fractional digits and an explicit +00:00, even when written
        // without fractions.
        QCOMPARE(row.value("created_at").toString(), QString("2025-01-01T10:00:00.000000+00:00"));
        // Times are kept in UTC whatever zone they were written in.
        QCOMPARE(column(get("posts?select=created_at&id=eq.p2", anna), "created_at"),
            QStringList{"2025-01-02T09:00:00.000000+00:00"});
        // A time written with no zone is read as UTC, and its microseconds are kept.
        QCOMPARE(column(get("posts?select=created_at&id=eq.p5", anna), "created_at"),
            QStringList{"2025-01-03T10:00:00.123456+00:00"});
    }

    void selectLists_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("columns in order")
            << "id,caption" << QByteArray(R"([{"id":"p1","caption":"Sten i skogen"}])");
        QTest::newRow("blanks ignored")
            << "id, caption" << QByteArray(R"([{"id":"p1","caption":"Sten i skogen"}])");
        QTest::newRow("alias") << "key:id" << QByteArray(R"([{"key":"p1"}])");
        // Casting to text turns the number 59.1 into the string "59.1" and the boolean into
        // "false".
        QTest::newRow("cast") << "latitude::text,trashed::text"
                              << QByteArray(R"([{"latitude":"59.1","trashed":"false"}])");
        // An array cast to text takes the brace form {sten}.
        QTest::newRow("array as text") << "tags::text" << QByteArray(R"([{"tags":"{sten}"}])");
        // Repeating a column repeats the key in the body. Only a byte comparison can see that,
        // since a parsed QJsonObject keeps each key once.
        QTest::newRow("repeated") << "id,id" << QByteArray(R"([{"id":"p1","id":"p1"}])");
    }
    void selectLists()
    {
        QFETCH(QString, select);
        QFETCH(QByteArray, body);
        // The body is compared byte for byte, so column order, aliases, number formatting and
        // duplicated keys all count.
        const HttpResult r = get("posts?id=eq.p1&select=" + select, anna);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, body);
    }

    // Anna sees four rows. Content-Range gives the zero-based first-last index of the rows sent,
    // then a slash and the total. The total is * unless Prefer count=exact asks for it.
    void contentRangeAndCount_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("count");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("range");
        QTest::newRow("all") << "posts?select=id" << false << 200 << QByteArray("0-3/*");
        QTest::newRow("limited") << "posts?select=id&limit=2" << false << 200
                                 << QByteArray("0-1/*");
        // Offset 1 with limit 2 sends rows 1 and 2 of the four.
        QTest::newRow("offset") << "posts?select=id&limit=2&offset=1" << false << 200
                                << QByteArray("1-2/*");
        // With nothing sent there is no index range, so the start is written as *.
        QTest::newRow("empty") << "posts?select=id&id=eq.none" << false << 200 << QByteArray("*/*");
        // A counted answer that sends fewer rows than exist turns into 206: two of four gives
        // 0-1/4.
        QTest::newRow("counted, partial")
            << "posts?select=id&limit=2" << true << 206 << QByteArray("0-1/4");
        QTest::newRow("counted, whole") << "posts?select=id" << true << 200 << QByteArray("0-3/4");
        QTest::newRow("counted, empty")
            << "posts?select=id&id=eq.none" << true << 200 << QByteArray("*/0");
    }
    void contentRangeAndCount()
    {
        QFETCH(QString, query);
        QFETCH(bool, count);
        QFETCH(int, status);
        QFETCH(QByteArray, range);
        // count=exact is sent only for the rows that ask for it, so the others test the uncounted
        // form.
        const HttpResult r
            = get(query, anna, count ? Headers{{"Prefer", "count=exact"}} : Headers{});
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("Content-Range"), range);
    }

    // HEAD reports the same range a GET would, here all four rows, but sends no body.
    void headAnswersWithoutBody()
    {
        const HttpResult r
            = server->send("HEAD", "/rest/v1/posts?select=id", {}, server->headers(anna.token));
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.isEmpty());
        QCOMPARE(r.header("Content-Range"), QByteArray("0-3/*"));
    }

    void singleObject_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("details");
        QTest::newRow("one row") << "posts?id=eq.p1" << 200 << QString();
        QTest::newRow("no row") << "posts?id=eq.none" << 406 << "The result contains 0 rows";
        QTest::newRow("two rows") << "posts?id=in.(p1,p2)" << 406 << "The result contains 2 rows";
        // p4 exists but is hidden from Anna, so it counts as zero rows just like a missing id.
        QTest::newRow("hidden row") << "posts?id=eq.p4" << 406 << "The result contains 0 rows";
    }
    void singleObject()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, details);
        // This Accept type asks for one bare object instead of an array; zero or several rows make
        // that impossible.
        const HttpResult r = get(query, anna, {{"Accept", "application/vnd.pgrst.object+json"}});
        QCOMPARE(r.status, status);
        if (status == 200) {
            QVERIFY(r.json().isObject());
            QCOMPARE(r.json().object().value("id").toString(), QString("p1"));
            // On success the Content-Type echoes the object media type rather than plain JSON.
            QCOMPARE(r.header("Content-Type"),
                QByteArray("application/vnd.pgrst.object+json; charset=utf-8"));
        } else {
            // Zero and two rows give the same code and message; only details carries the count.
            const QJsonObject e = r.json().object();
            QCOMPARE(e.value("code").toString(), QString("PGRST116"));
            QCOMPARE(e.value("message").toString(),
                QString("Cannot coerce the result to a single JSON object"));
            QCOMPARE(e.value("details").toString(), details);
            // hint must be present, whatever its value.
            QVERIFY(e.contains("hint"));
        }
    }

    void queryErrors_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Every unknown column, whether in a filter, select or order, gets the same code.
        QTest::newRow("unknown filter column") << "posts?nope=eq.1" << Headers{} << 400 << "42703";
        QTest::newRow("unknown select column")
            << "posts?select=id,nope" << Headers{} << 400 << "42703";
        QTest::newRow("unknown order column")
            << "posts?order=nope.desc" << Headers{} << 400 << "42703";
        QTest::newRow("unknown operator") << "posts?id=xx.1" << Headers{} << 400 << "PGRST100";
        // A filter value without an operator prefix is a parse error, not an implied eq.
        QTest::newRow("no operator") << "posts?id=p1" << Headers{} << 400 << "PGRST100";
        QTest::newRow("bad is") << "posts?trashed=is.maybe" << Headers{} << 400 << "PGRST100";
        // in. needs its list in parentheses.
        QTest::newRow("bad in list") << "posts?id=in.p1,p2" << Headers{} << 400 << "PGRST100";
        QTest::newRow("bad order")
            << "posts?order=created_at.sideways" << Headers{} << 400 << "PGRST100";
        QTest::newRow("bad limit") << "posts?limit=many" << Headers{} << 400 << "PGRST100";
        QTest::newRow("negative offset") << "posts?offset=-1" << Headers{} << 400 << "PGRST100";
        // Logic trees such as or=(...) are refused as a parse error.
        QTest::newRow("logic tree")
            << "posts?or=(id.eq.p1,id.eq.p2)" << Headers{} << 400 << "PGRST100";
        // Values that do not parse as the column's type are refused per type: boolean and number
        // share one code, time has another.
        QTest::newRow("bad boolean") << "posts?trashed=eq.maybe" << Headers{} << 400 << "22P02";
        QTest::newRow("bad number") << "posts?latitude=gt.north" << Headers{} << 400 << "22P02";
        QTest::newRow("bad time") << "posts?created_at=gt.yesterday" << Headers{} << 400 << "22007";
        // is.true is allowed only where the column holds booleans.
        QTest::newRow("is true on text") << "posts?caption=is.true" << Headers{} << 400 << "42804";
        // A pattern ending in a lone backslash (%5C) has nothing left to escape.
        QTest::newRow("pattern ends in escape")
            << "posts?caption=ilike.abc%5C" << Headers{} << 400 << "22025";
        // like on a numeric column answers 404, not 400.
        QTest::newRow("like on a number")
            << "posts?latitude=like.5*" << Headers{} << 404 << "42883";
        QTest::newRow("unknown table") << "nothing?select=*" << Headers{} << 404 << "PGRST205";
        // Embedding another table through select is refused, not ignored.
        QTest::newRow("embedded resource")
            << "posts?select=*,profiles(*)" << Headers{} << 400 << "PGRST200";
        // Only ::text casts are accepted (see selectLists); ::int is refused as a parse error.
        QTest::newRow("other cast")
            << "posts?select=latitude::int" << Headers{} << 400 << "PGRST100";
        // Only JSON is served; asking for CSV is refused with 406.
        QTest::newRow("csv") << "posts?select=id" << Headers{{"Accept", "text/csv"}} << 406
                             << "PGRST107";
        // Only the public schema is served; acceptedProfileHeaders shows public accepted.
        QTest::newRow("other schema")
            << "posts?select=id" << Headers{{"Accept-Profile", "private"}} << 406 << "PGRST106";
    }
    void queryErrors()
    {
        QFETCH(QString, query);
        QFETCH(Headers, headers);
        QFETCH(int, status);
        QFETCH(QString, code);
        const HttpResult r = get(query, anna, headers);
        QCOMPARE(r.status, status);
        // Error answers use the same JSON content type as results.
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        const QJsonObject e = r.json().object();
        QCOMPARE(e.value("code").toString(), code);
        QStringList keys = e.keys();
        // keys() is sorted, so this requires exactly these four keys and no others.
        QCOMPARE(keys, QStringList({"code", "details", "hint", "message"}));
        // The message must be present and non-empty for every error.
        QVERIFY(!e.value("message").toString().isEmpty());
    }

    void manyDifferentQueriesKeepWorking()
    {
        // Each list length is a statement of its own; far more of them than the server keeps.
        QStringList extra;
        // 260 rounds. The list grows from (p1) to (p1,x0,…,x258), so each round sends new query
        // text, with count=exact added. Every answer must still be 200 with p1 alone.
        for (int i = 0; i < 260; ++i) {
            const HttpResult r = get("posts?select=id&id=in.(p1"
                    + (extra.isEmpty() ? QString() : "," + extra.join(',')) + ")",
                anna, {{"Prefer", "count=exact"}});
            QCOMPARE(r.status, 200);
            QCOMPARE(column(r, "id"), QStringList{"p1"});
            extra.append(QString("x%1").arg(i));
        }
    }

    // A read answers with at most the cap's rows from where its window starts (limit and offset,
    // and a Range header); Content-Range tells which rows came.
    void rowCapAndRange_data()
    {
        QTest::addColumn<bool>("cap");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("range"); // Range header, none when empty
        QTest::addColumn<bool>("count");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QString>("firstId");
        QTest::addColumn<int>("rows");

        const QString all = "posts?select=id&order=id";
        const QByteArray none;
        // With a cap of 1000 and 1500 rows, an unlimited read sends rows 0-999 and stays 200.
        // Asking for the exact count makes the same partial answer 206 with total 1500.
        QTest::newRow("cut short")
            << true << all << none << false << 200 << QByteArray("0-999/*") << "c0000" << 1000;
        QTest::newRow("cut short, counted")
            << true << all << none << true << 206 << QByteArray("0-999/1500") << "c0000" << 1000;
        // maxRows 0 sets no cap, so all 1500 rows come in one answer.
        QTest::newRow("no cap") << false << all << none << false << 200 << QByteArray("0-1499/*")
                                << "c0000" << rowsPastCap;
        // A limit above the cap is cut down to it; a limit below the cap is kept.
        QTest::newRow("limit above the cap") << true << all + "&limit=1200" << none << false << 200
                                             << QByteArray("0-999/*") << "c0000" << 1000;
        QTest::newRow("limit below the cap") << true << all + "&limit=10" << none << false << 200
                                             << QByteArray("0-9/*") << "c0000" << 10;
        // Offset 1000 leaves 500 rows, fewer than the cap, so the range ends at the last row,
        // 1499.
        QTest::newRow("offset, the rest") << true << all + "&offset=1000" << none << false << 200
                                          << QByteArray("1000-1499/*") << "c1000" << 500;
        // From offset 200 the cap takes 1000 rows again, 200 through 1199, and the count makes the
        // answer 206.
        QTest::newRow("offset, capped again") << true << all + "&offset=200" << none << true << 206
                                              << QByteArray("200-1199/1500") << "c0200" << 1000;
        QTest::newRow("offset at the end") << true << all + "&offset=1500" << none << false << 200
                                           << QByteArray("*/*") << QString() << 0;
        QTest::newRow("offset at the end, counted")
            << true << all + "&offset=1500" << none << true << 206 << QByteArray("*/1500")
            << QString() << 0;
        // One past the row count is out of range: 416 with an error and no Content-Range check.
        QTest::newRow("offset past the end, counted")
            << true << all + "&offset=1501" << none << true << 416 << QByteArray() << QString()
            << 0;
        // A Range header of a-b is inclusive, so 0-9 gives ten rows.
        QTest::newRow("Range") << true << all << QByteArray("0-9") << false << 200
                               << QByteArray("0-9/*") << "c0000" << 10;
        // An open Range 1200- runs to the end: 300 rows, within the cap.
        QTest::newRow("open Range") << true << all << QByteArray("1200-") << false << 200
                                    << QByteArray("1200-1499/*") << "c1200" << 300;
        // A Range wider than the cap is cut to 1000 rows from its start, so 100-1999 becomes
        // 100-1099.
        QTest::newRow("Range above the cap") << true << all << QByteArray("100-1999") << false
                                             << 200 << QByteArray("100-1099/*") << "c0100" << 1000;
        // Range and limit both apply. limit 10 keeps rows 0-9, and Range 5-50 narrows that to 5-9:
        // five rows starting at c0005.
        QTest::newRow("Range meets limit") << true << all + "&limit=10" << QByteArray("5-50")
                                           << false << 200 << QByteArray("5-9/*") << "c0005" << 5;
        // A Range not in the plain a-b form, like items=0-9, is ignored, leaving the capped
        // default.
        QTest::newRow("Range of another form ignored")
            << true << all << QByteArray("items=0-9") << false << 200 << QByteArray("0-999/*")
            << "c0000" << 1000;
        // A Range whose end lies below its start is refused with 416.
        QTest::newRow("reversed Range")
            << true << all << QByteArray("9-5") << false << 416 << QByteArray() << QString() << 0;
    }
    void rowCapAndRange()
    {
        QFETCH(bool, cap);
        QFETCH(QString, query);
        QFETCH(QByteArray, range);
        QFETCH(bool, count);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(QString, firstId);
        QFETCH(int, rows);

        // A reference to the member, so a table built here stays for later rows and for
        // writesPastTheCap.
        Long &table = cap ? capped : uncapped;
        if (!table.server)
            table = longTable(cap ? 1000 : 0);
        QVERIFY2(table.server->isRunning(), qPrintable(table.server->errorText()));
        QVERIFY(!table.author.id.isEmpty());
        Headers headers = table.server->headers(table.author.token);
        // Range and Prefer are appended only when the row sets them, so rows without them test the
        // defaults.
        if (!range.isEmpty())
            headers.append(qMakePair(QByteArray("Range"), range));
        if (count)
            headers.append(qMakePair(QByteArray("Prefer"), QByteArray("count=exact")));
        const HttpResult r = table.server->send("GET", "/rest/v1/" + query, {}, headers);
        QCOMPARE(r.status, status);
        // A 416 answer is checked only for its error code; there is no window to check.
        if (status == 416) {
            QCOMPARE(errorCode(r), QStringLiteral("PGRST103"));
            return;
        }
        QCOMPARE(r.header("Content-Range"), contentRange);
        const QStringList ids = column(r, "id");
        QCOMPARE(ids.size(), rows);
        // value(0) returns an empty string on an empty list, which matches the empty firstId of
        // the empty-window rows.
        QCOMPARE(ids.value(0), firstId);
    }

    // The cap is for reads: a write reaches, and returns, every matching row.
    void writesPastTheCap()
    {
        // Reuses the capped table if rowCapAndRange already built it, otherwise builds it here, so
        // the two tests can run in either order.
        if (!capped.server)
            capped = longTable(1000);
        QVERIFY(capped.server->isRunning() && !capped.author.id.isEmpty());
        // The PATCH has no filter, so it changes all 1500 of the author's rows.
        // return=representation with select=id asks for every changed row back.
        const HttpResult r = capped.server->send("PATCH", "/rest/v1/posts?select=id",
            json(QJsonObject{{"caption", "alla"}}),
            with(capped.server->headers(capped.author.token),
                {{"Prefer", "return=representation"}}));
        QCOMPARE(r.status, 200);
        // All 1500 come back although the read cap is 1000.
        QCOMPARE(r.json().array().size(), rowsPastCap);
        const HttpResult counted = capped.server->send("HEAD", "/rest/v1/posts?caption=eq.alla", {},
            with(capped.server->headers(capped.author.token), {{"Prefer", "count=exact"}}));
        // Reading the same rows is still capped: the counted HEAD reports 1000 sent of 1500, which
        // also confirms every row took the new caption.
        QCOMPARE(counted.header("Content-Range"), QByteArray("0-999/1500"));
    }

    void acceptedProfileHeaders()
    {
        QCOMPARE(
            get("posts?select=id", anna, {{"Accept-Profile", "public"}, {"Accept", "*/*"}}).status,
            200);
        QCOMPARE(
            get("posts?select=id", anna, {{"Accept", "application/json"}, {"X-Retry-Count", "1"}})
                .status,
            200);
    }
};

QTEST_GUILESS_MAIN(TestServerRest)
#include "test_server_rest.moc"
