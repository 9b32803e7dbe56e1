// The hosted project's schema and rules (the migrations under supabase/, applied unchanged to a
// real PostgreSQL that the test starts) against the rules of lykoro-server: one table of access
// cases, each run on both back ends, which must agree with the table and with each other.
#include "postgres_cluster.h"
#include "test_server.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

using lykoro::test::Headers;
using lykoro::test::HttpResult;
using lykoro::test::PostgresCluster;
using lykoro::test::PsqlResult;
using lykoro::test::TestServer;

namespace {

// Cleo has an account and has not claimed a name yet.
enum class Who { Anon, Anna, Bo, Cleo };

// Fixed ids of the two users on PostgreSQL (auth.uid() is a uuid there); the local server
// hands out its own at sign-in. Cases write them as $A and $B.
const QString kPgAnna = QStringLiteral("a0000000-0000-4000-8000-00000000000a");
const QString kPgBo = QStringLiteral("b0000000-0000-4000-8000-00000000000b");
const QString kPgCleo = QStringLiteral("c0000000-0000-4000-8000-00000000000c");

// The same starting data on both back ends: Anna's profile, her post "open", her post
// "binned" in the trash, a like and a comment on each, her photo "$A/1.jpg"; Bo's profile and
// his post "bos"; Cleo's account alone.
const char *const kPgSeed = R"(
insert into auth.users (id, aud, role, email) values
  ('$A', 'authenticated', 'authenticated', 'anna@example.com'),
  ('$B', 'authenticated', 'authenticated', 'bo@example.com'),
  ('$C', 'authenticated', 'authenticated', 'cleo@example.com');
insert into profiles (id, username, email) values
  ('$A', 'Åsa', 'anna@example.com'), ('$B', 'Bo', 'bo@example.com');
insert into posts (id, user_id, username, caption, trashed) values
  ('open', '$A', 'Åsa', 'synlig', false),
  ('binned', '$A', 'Åsa', 'papperskorg', true),
  ('bos', '$B', 'Bo', 'hans', false);
insert into post_likes (post_id, user_id) values ('open', '$A'), ('binned', '$A');
insert into comments (id, post_id, user_id, username, body) values
  ('c1', 'open', '$A', 'Åsa', 'min'), ('c2', 'binned', '$A', 'Åsa', 'glömd');
insert into storage.objects (bucket_id, name, owner, metadata) values
  ('photos', '$A/1.jpg', '$A', '{}');
)";

QString withIds(QString text, const QString &anna, const QString &bo, const QString &cleo)
{
    return text.replace(QLatin1String("$A"), anna)
        .replace(QLatin1String("$B"), bo)
        .replace(QLatin1String("$C"), cleo);
}

QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// What a request came to, in words both back ends map onto:
//   "allowed N"  it went through and N rows were read, counted, written or removed
//   "empty"      it went through and touched nothing: the rules filtered every row out
//   "refused"    a rule refused it (42501; storage's 403)
//   "conflict"   a unique key refused it (23505; storage's 409)
//   "invalid"    a check constraint refused it (23514)
// Anything else is "unexpected: ..." and fails the case.
QString rowsOutcome(qint64 rows)
{
    return rows > 0 ? QStringLiteral("allowed %1").arg(rows) : QStringLiteral("empty");
}

QString httpOutcome(const HttpResult &r)
{
    const QJsonDocument doc = r.json();
    const QString unexpected
        = QStringLiteral("unexpected: HTTP %1 %2").arg(r.status).arg(QString::fromUtf8(r.body));
    if (r.status >= 200 && r.status < 300) {
        // A counted read names the total after the slash; everything else is counted here.
        const QByteArray range = r.header("Content-Range");
        bool counted = false;
        const qint64 total = range.mid(range.indexOf('/') + 1).toLongLong(&counted);
        if (counted)
            return rowsOutcome(total);
        if (doc.isArray())
            return rowsOutcome(doc.array().size());
        if (doc.isObject() || (!r.body.isEmpty() && doc.isNull()))
            return rowsOutcome(1); // one object stored or removed, or the bytes of one
        return unexpected;
    }
    const QJsonObject error = doc.object();
    const QString code = error.value(QLatin1String("code")).toString();
    const QString storageStatus = error.value(QLatin1String("statusCode")).toString();
    if ((r.status == 401 || r.status == 403) && code == QLatin1String("42501"))
        return QStringLiteral("refused");
    if (r.status == 409 && code == QLatin1String("23505"))
        return QStringLiteral("conflict");
    if (r.status == 400 && code == QLatin1String("23514"))
        return QStringLiteral("invalid");
    if (storageStatus == QLatin1String("403"))
        return QStringLiteral("refused");
    if (storageStatus == QLatin1String("404"))
        return QStringLiteral("empty");
    if (storageStatus == QLatin1String("409"))
        return QStringLiteral("conflict");
    return unexpected;
}

QString pgOutcome(const PsqlResult &r)
{
    if (r.ok) {
        for (const QByteArray &line : r.out.split('\n')) {
            if (line.startsWith("rows="))
                return rowsOutcome(line.mid(5).toLongLong());
        }
        return QStringLiteral("unexpected: ") + r.describe();
    }
    if (r.sqlState == QLatin1String("42501"))
        return QStringLiteral("refused");
    if (r.sqlState == QLatin1String("23505"))
        return QStringLiteral("conflict");
    if (r.sqlState == QLatin1String("23514"))
        return QStringLiteral("invalid");
    return QStringLiteral("unexpected: ") + r.describe();
}

// The one value a request read or wrote: "null" for SQL null, else its text.
QString httpValue(const HttpResult &r)
{
    const QJsonDocument doc = r.json();
    if (r.status < 200 || r.status >= 300 || !doc.isArray() || doc.array().size() != 1)
        return QStringLiteral("unexpected: HTTP %1 %2")
            .arg(r.status)
            .arg(QString::fromUtf8(r.body));
    const QJsonObject row = doc.array().first().toObject();
    if (row.size() != 1)
        return QStringLiteral("unexpected: ") + QString::fromUtf8(r.body);
    const QJsonValue value = *row.constBegin();
    return value.isNull() ? QStringLiteral("null") : value.toVariant().toString();
}

QString pgValue(const PsqlResult &r)
{
    if (r.ok) {
        for (const QByteArray &line : r.out.split('\n')) {
            if (line.startsWith("value="))
                return QString::fromUtf8(line.mid(6));
        }
    }
    return QStringLiteral("unexpected: ") + r.describe();
}

// One statement as the API would run it for one request: in a transaction, in the request's
// role, with its token's claims; the rows it reads or changes are counted, then it is undone.
// With `value`, the statement reads or returns one column, printed as "value=...".
QString pgScript(Who who, const QString &statement, bool value = false)
{
    const QString trimmed = statement.trimmed();
    QString counted = trimmed.startsWith(QLatin1String("select"))
        ? QStringLiteral("select 'rows=' || count(*) from (%1) as r;").arg(trimmed)
        : QStringLiteral("with r as (%1 returning 1) select 'rows=' || count(*) from r;")
              .arg(trimmed);
    if (value)
        counted = QStringLiteral("with r(v) as (%1) select 'value=' || coalesce(v::text, 'null') "
                                 "from r;")
                      .arg(trimmed);
    QString role = QStringLiteral("anon");
    QString claims = QStringLiteral(R"({"role":"anon"})");
    if (who != Who::Anon) {
        role = QStringLiteral("authenticated");
        claims = QStringLiteral(R"({"sub":"%1","role":"authenticated","aud":"authenticated"})")
                     .arg(who == Who::Anna ? kPgAnna : (who == Who::Bo ? kPgBo : kPgCleo));
    }
    return QStringLiteral("begin;\nset local role %1;\n"
                          "select set_config('request.jwt.claims', '%2', true);\n%3\nrollback;\n")
        .arg(role, claims, counted);
}

struct ServerUser {
    QString id;
    QString token;
};

// lykoro-server, in-process on a temporary folder, with the same starting data as kPgSeed,
// written over HTTP by its owners.
class SeededServer {
public:
    QString failure; // empty when the server runs and holds the data

    SeededServer()
    {
        if (!m_server.isRunning()) {
            failure = QStringLiteral("no server: ") + m_server.errorText();
            return;
        }
        m_anna = signIn(QStringLiteral("anna@example.com"));
        m_bo = signIn(QStringLiteral("bo@example.com"));
        m_cleo = signIn(QStringLiteral("cleo@example.com"));
        if (m_anna.token.isEmpty() || m_bo.token.isEmpty() || m_cleo.token.isEmpty()) {
            failure = QStringLiteral("no sign-in");
            return;
        }
        const QList<std::tuple<const ServerUser *, QString, QJsonValue>> seed{
            {&m_anna, "profiles",
                QJsonObject{{"id", "$A"}, {"username", "Åsa"}, {"email", "anna@example.com"}}},
            {&m_bo, "profiles",
                QJsonObject{{"id", "$B"}, {"username", "Bo"}, {"email", "bo@example.com"}}},
            {&m_anna, "posts",
                QJsonArray{QJsonObject{{"id", "open"}, {"user_id", "$A"}, {"username", "Åsa"},
                               {"caption", "synlig"}, {"trashed", false}},
                    QJsonObject{{"id", "binned"}, {"user_id", "$A"}, {"username", "Åsa"},
                        {"caption", "papperskorg"}, {"trashed", true}}}},
            {&m_bo, "posts",
                QJsonObject{{"id", "bos"}, {"user_id", "$B"}, {"username", "Bo"},
                    {"caption", "hans"}, {"trashed", false}}},
            {&m_anna, "post_likes",
                QJsonArray{QJsonObject{{"post_id", "open"}, {"user_id", "$A"}},
                    QJsonObject{{"post_id", "binned"}, {"user_id", "$A"}}}},
            {&m_anna, "comments",
                QJsonArray{QJsonObject{{"id", "c1"}, {"post_id", "open"}, {"user_id", "$A"},
                               {"username", "Åsa"}, {"body", "min"}},
                    QJsonObject{{"id", "c2"}, {"post_id", "binned"}, {"user_id", "$A"},
                        {"username", "Åsa"}, {"body", "glömd"}}}},
        };
        for (const auto &[as, table, rows] : seed) {
            const HttpResult r = send(*as, "POST", QStringLiteral("/rest/v1/") + table, json(rows),
                {{"Content-Type", "application/json"}});
            if (r.status != 201) {
                failure = QStringLiteral("seeding %1 failed: %2 %3")
                              .arg(table)
                              .arg(r.status)
                              .arg(QString::fromUtf8(r.body));
                return;
            }
        }
        const HttpResult photo
            = send(m_anna, "POST", QStringLiteral("/storage/v1/object/photos/$A/1.jpg"), "jpeg",
                {{"Content-Type", "image/jpeg"}});
        if (photo.status != 200)
            failure = QStringLiteral("seeding the photo failed: ") + QString::fromUtf8(photo.body);
    }

    // One case's request, "METHOD path | Header: value | ...", and what it came to.
    QString request(Who who, const QString &http, const QByteArray &body)
    {
        return httpOutcome(raw(who, http, body));
    }

    HttpResult raw(Who who, const QString &http, const QByteArray &body)
    {
        QStringList parts = http.split(QStringLiteral(" | "));
        const QString request = parts.takeFirst();
        const QByteArray method = request.section(QLatin1Char(' '), 0, 0).toUtf8();
        const QString path = request.section(QLatin1Char(' '), 1);
        Headers extra;
        QByteArray prefer;
        if (path.startsWith(QLatin1String("/rest/")) && method != "GET") {
            // Writes report the rows they touched, as the counts here need.
            extra.emplaceBack(QByteArray("Content-Type"), QByteArray("application/json"));
            prefer = "return=representation";
        }
        for (const QString &header : std::as_const(parts)) {
            const QByteArray name = header.section(QLatin1Char(':'), 0, 0).trimmed().toUtf8();
            const QByteArray value = header.section(QLatin1Char(':'), 1).trimmed().toUtf8();
            if (name.compare("Prefer", Qt::CaseInsensitive) == 0)
                prefer = prefer.isEmpty() ? value : prefer + ", " + value;
            else
                extra.emplaceBack(name, value);
        }
        if (!prefer.isEmpty())
            extra.emplaceBack(QByteArray("Prefer"), prefer);
        const ServerUser nobody;
        const ServerUser &as = who == Who::Anna ? m_anna
            : who == Who::Bo                    ? m_bo
            : who == Who::Cleo                  ? m_cleo
                                                : nobody;
        return send(as, method, path, body, extra);
    }

private:
    ServerUser signIn(const QString &email)
    {
        const QJsonObject session = m_server.signIn(email);
        return {
            session.value(QLatin1String("user")).toObject().value(QLatin1String("id")).toString(),
            session.value(QLatin1String("access_token")).toString()};
    }

    HttpResult send(const ServerUser &as, const QByteArray &method, const QString &path,
        const QByteArray &payload, const Headers &extra = {})
    {
        Headers headers = m_server.headers(as.token);
        headers.append(extra);
        return m_server.send(method, withIds(path, m_anna.id, m_bo.id, m_cleo.id),
            withIds(QString::fromUtf8(payload), m_anna.id, m_bo.id, m_cleo.id).toUtf8(), headers);
    }

    TestServer m_server;
    ServerUser m_anna, m_bo, m_cleo;
};

} // namespace

Q_DECLARE_METATYPE(Who)

class TestHostedRules : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PostgresCluster> pg;
    QStringList migrations;
    std::unique_ptr<SeededServer> sharedServer;

    static QString platformFile() { return QStringLiteral(LYKORO_PLATFORM_SQL); }

    // Policies, indexes, constraints, grants and publication members, in one text, to show
    // that running the migrations again leaves them as they were.
    QString schemaFingerprint()
    {
        const PsqlResult r = pg->run(QStringLiteral(R"(
select string_agg(item, E'\n' order by item) from (
  select 'policy ' || schemaname || '.' || tablename || ' ' || policyname || ' ' || cmd
         || ' ' || array_to_string(roles, ',') || ' ' || coalesce(qual, '-') || ' '
         || coalesce(with_check, '-') as item
    from pg_policies where schemaname in ('public', 'storage')
  union all
  select 'index ' || indexdef from pg_indexes where schemaname = 'public'
  union all
  select 'constraint ' || conrelid::regclass || ' ' || conname || ' ' || pg_get_constraintdef(oid)
    from pg_constraint where connamespace = 'public'::regnamespace
  union all
  select 'grant ' || table_name || ' ' || grantee || ' ' || privilege_type
    from information_schema.role_table_grants where table_schema = 'public'
  union all
  select 'published ' || schemaname || '.' || tablename from pg_publication_tables
  union all
  select 'bucket ' || id || ' ' || public from storage.buckets
) as items;
)"));
        return r.ok ? QString::fromUtf8(r.out) : r.describe();
    }

    bool applyMigrations(QString *failure)
    {
        for (const QString &file : std::as_const(migrations)) {
            const PsqlResult r = pg->runFile(file);
            if (!r.ok) {
                *failure = QFileInfo(file).fileName() + QStringLiteral(": ") + r.describe();
                return false;
            }
        }
        return true;
    }

    void addCase(const char *name, Who who, const QString &http, const QByteArray &body,
        const QString &sql, const QString &expected)
    {
        QTest::newRow(name) << who << http << body << sql << expected;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = PostgresCluster::missingPrograms(); !missing.isEmpty()) {
            if (qEnvironmentVariableIntValue("LYKORO_SKIP_POSTGRES") == 1)
                QSKIP(qPrintable(missing + QStringLiteral(" (LYKORO_SKIP_POSTGRES=1)")));
            QFAIL(qPrintable(missing
                + QStringLiteral(". Set LYKORO_SKIP_POSTGRES=1 to skip these tests on a "
                                 "machine without it.")));
        }
        const QDir folder(QStringLiteral(LYKORO_MIGRATIONS_DIR));
        for (const QString &name :
            folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
            migrations.append(folder.filePath(name));
        QVERIFY2(!migrations.isEmpty(), "no migrations found");

        pg = std::make_unique<PostgresCluster>();
        QVERIFY2(pg->start(), qPrintable(pg->errorText()));
        const PsqlResult platform = pg->runFile(platformFile());
        QVERIFY2(platform.ok, qPrintable(platform.describe()));
        QString failure;
        QVERIFY2(applyMigrations(&failure), qPrintable(failure));
        const PsqlResult seed
            = pg->run(withIds(QString::fromUtf8(kPgSeed), kPgAnna, kPgBo, kPgCleo));
        QVERIFY2(seed.ok, qPrintable(seed.describe()));
    }

    void cleanupTestCase()
    {
        sharedServer.reset();
        pg.reset(); // stops the cluster; its folder goes with it
    }

    // The migrations are written to be run again: a second run fails nowhere and leaves every
    // table, rule and index as it was, the rows included.
    void migrationsRunAgainWithoutChange()
    {
        const QString before = schemaFingerprint();
        QVERIFY(before.contains(QLatin1String("posts_read_unless_trashed")));
        const PsqlResult rowsBefore
            = pg->run(QStringLiteral("select (select count(*) from posts) || ' ' || (select "
                                     "count(*) from storage.objects)"));
        QString failure;
        QVERIFY2(applyMigrations(&failure), qPrintable(failure));
        QCOMPARE(schemaFingerprint(), before);
        QCOMPARE(pg->run(QStringLiteral("select (select count(*) from posts) || ' ' || "
                                        "(select count(*) from storage.objects)"))
                     .out,
            rowsBefore.out);
    }

    void schemaFacts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("row rules on every table")
            << "select string_agg(relname || '=' || relrowsecurity, ',' order by relname) "
               "from pg_class where relnamespace = 'public'::regnamespace and relkind = 'r'"
            << "comments=true,post_likes=true,posts=true,profiles=true";
        QTest::newRow("posts, and only posts, in the realtime publication")
            << "select string_agg(schemaname || '.' || tablename, ',') from pg_publication_tables "
               "where pubname = 'supabase_realtime'"
            << "public.posts";
        QTest::newRow("old rows of posts carry every column")
            << "select relreplident from pg_class where oid = 'public.posts'::regclass"
            << "f";
        QTest::newRow("the photos bucket is public")
            << "select public from storage.buckets where id = 'photos'"
            << "t";
        QTest::newRow("a new post gets an id, is out of the trash and has a time")
            << "begin; insert into posts (user_id) values ('x') returning length(id) = 36, "
               "trashed, created_at is not null; rollback;"
            << "t|f|t";
        QTest::newRow("a new comment gets an id and a time")
            << "begin; insert into comments (post_id, user_id) values ('open', 'x') returning "
               "length(id) = 36, created_at is not null; rollback;"
            << "t|t";
        QTest::newRow("deleting a post deletes its likes and comments")
            << "begin; select count(*) from post_likes where post_id = 'open' union all "
               "select count(*) from comments where post_id = 'open'; "
               "delete from posts where id = 'open'; "
               "select count(*) from post_likes where post_id = 'open' union all "
               "select count(*) from comments where post_id = 'open'; rollback;"
            << "1\n1\n0\n0";
        QTest::newRow("a like names an existing post")
            << "insert into post_likes (post_id, user_id) values ('nowhere', 'x')"
            << "error 23503";
        QTest::newRow("a comment names an existing post")
            << "insert into comments (post_id, user_id) values ('nowhere', 'x')"
            << "error 23503";
        QTest::newRow("a like is given once")
            << "insert into post_likes (post_id, user_id) values ('open', '" + kPgAnna + "')"
            << "error 23505";
        QTest::newRow("a post needs an author") << "insert into posts (caption) values ('x')"
                                                << "error 23502";
        QTest::newRow("names are compared ignoring letter case beyond ASCII")
            << "insert into profiles (id, username) values ('x', 'ÅSA')"
            << "error 23505";
    }
    void schemaFacts()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        const PsqlResult r = pg->run(sql + QLatin1Char(';'));
        const QString got
            = r.ok ? QString::fromUtf8(r.out).trimmed() : QStringLiteral("error ") + r.sqlState;
        QVERIFY2(got == expected, qPrintable(r.describe()));
    }

    // Every query shape of the client is served by an index in the order it asks for, without
    // sorting the table.
    void indexesServeTheClientsQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("index");
        QTest::newRow("feed") << "select * from posts where trashed = false "
                                 "order by created_at desc nulls last limit 300"
                              << "posts_feed_idx";
        QTest::newRow("map") << "select * from posts where trashed = false and latitude is not "
                                "null order by created_at desc nulls last limit 300"
                             << "posts_feed_idx";
        QTest::newRow("one author's posts")
            << "select * from posts where user_id = 'x' and trashed = false "
               "order by created_at desc nulls last"
            << "posts_author_idx";
        QTest::newRow("trash") << "select * from posts where user_id = 'x' and trashed = true "
                                  "order by created_at desc nulls last"
                               << "posts_author_idx";
        QTest::newRow("comments of a post") << "select * from comments where post_id = 'open' "
                                               "order by created_at desc nulls last"
                                            << "comments_post_idx";
        QTest::newRow("likes of the shown posts")
            << "select post_id, user_id from post_likes where post_id in ('open', 'bos')"
            << "post_likes_pkey";
        QTest::newRow("comment counts of the shown posts")
            << "select post_id, count(*) from comments where post_id in ('open', 'bos') "
               "group by post_id"
            << "comments_post_idx";
        QTest::newRow("a user's likes") << "select post_id from post_likes where user_id = 'x'"
                                        << "post_likes_user_idx";
        QTest::newRow("a taken name") << "select id from profiles where lower(username) = 'åsa'"
                                      << "profiles_username_lower_key";
    }
    void indexesServeTheClientsQueries()
    {
        QFETCH(QString, query);
        QFETCH(QString, index);
        // With the alternatives priced out, a plan that still sorts or scans the table shows
        // that no index fits.
        const PsqlResult r = pg->run(QStringLiteral(
            "begin; set local enable_seqscan = off; set local enable_bitmapscan = off; "
            "set local enable_sort = off; explain (costs off) %1; rollback;")
                                         .arg(query));
        QVERIFY2(r.ok, qPrintable(r.describe()));
        const QString plan = QString::fromUtf8(r.out);
        QVERIFY2(plan.contains(QStringLiteral("using ") + index), qPrintable(plan));
        QVERIFY2(!plan.contains(QLatin1String("Sort")), qPrintable(plan));
        QVERIFY2(!plan.contains(QLatin1String("Seq Scan")), qPrintable(plan));
    }

    // The access rules, each case on lykoro-server over HTTP and on PostgreSQL in the API's
    // roles. `http` is "METHOD path", optionally followed by " | Header: value" parts; in every
    // text $A and $B stand for Anna's and Bo's ids.
    void accessRules_data()
    {
        QTest::addColumn<Who>("who");
        QTest::addColumn<QString>("http");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        const Who anon = Who::Anon, anna = Who::Anna, bo = Who::Bo;
        const QString merge = QStringLiteral(" | Prefer: resolution=merge-duplicates");
        const QString jpeg = QStringLiteral(" | Content-Type: image/jpeg");
        const QByteArray none;

        // The anonymous role: no rows, no writes; only the photos are public.
        addCase("anonymous reads posts", anon, "GET /rest/v1/posts?select=*", none,
            "select * from posts", "empty");
        addCase("anonymous reads profiles", anon, "GET /rest/v1/profiles?select=*", none,
            "select * from profiles", "empty");
        addCase("anonymous reads likes", anon, "GET /rest/v1/post_likes?select=*", none,
            "select * from post_likes", "empty");
        addCase("anonymous reads comments", anon, "GET /rest/v1/comments?select=*", none,
            "select * from comments", "empty");
        addCase("anonymous publishes", anon, "POST /rest/v1/posts",
            R"({"user_id":"$A","caption":"x"})",
            "insert into posts (user_id, caption) values ('$A', 'x')", "refused");
        addCase("anonymous likes", anon, "POST /rest/v1/post_likes" + merge,
            R"({"post_id":"open","user_id":"$A"})",
            "insert into post_likes (post_id, user_id) values ('open', '$A') on conflict "
            "(post_id, user_id) do update set post_id = excluded.post_id, "
            "user_id = excluded.user_id",
            "refused");
        addCase("anonymous claims a name", anon, "POST /rest/v1/profiles" + merge,
            R"({"id":"$A","username":"Anonym"})",
            "insert into profiles (id, username) values ('$A', 'Anonym') on conflict (id) do "
            "update set id = excluded.id, username = excluded.username",
            "refused");
        addCase("anonymous edits a post", anon, "PATCH /rest/v1/posts?id=eq.open",
            R"({"caption":"x"})", "update posts set caption = 'x' where id = 'open'", "empty");
        addCase("anonymous deletes every post", anon, "DELETE /rest/v1/posts", none,
            "delete from posts", "empty");
        addCase("anonymous loads a photo", anon, "GET /storage/v1/object/public/photos/$A/1.jpg",
            none, "select * from storage.objects where bucket_id = 'photos' and name = '$A/1.jpg'",
            "allowed 1");
        addCase("anonymous uploads a photo", anon, "POST /storage/v1/object/photos/$A/2.jpg" + jpeg,
            "jpeg",
            "insert into storage.objects (bucket_id, name, metadata) "
            "values ('photos', '$A/2.jpg', '{}')",
            "refused");
        addCase("anonymous deletes a photo", anon, "DELETE /storage/v1/object/photos/$A/1.jpg",
            none, "delete from storage.objects where bucket_id = 'photos' and name = '$A/1.jpg'",
            "empty");

        // Anna's post in the trash is hers alone, whatever the query's shape.
        const QString newest = QStringLiteral("&order=created_at.desc.nullslast");
        const QString newestSql = QStringLiteral(" order by created_at desc nulls last");
        addCase("B reads the feed", bo,
            "GET /rest/v1/posts?select=*&trashed=eq.false" + newest + "&limit=300", none,
            "select * from posts where trashed = false" + newestSql + " limit 300", "allowed 2");
        addCase("B lists every post", bo, "GET /rest/v1/posts?select=*" + newest, none,
            "select * from posts" + newestSql, "allowed 2");
        addCase("A lists every post", anna, "GET /rest/v1/posts?select=*" + newest, none,
            "select * from posts" + newestSql, "allowed 3");
        addCase("B reads A's trashed post by id", bo, "GET /rest/v1/posts?select=*&id=eq.binned",
            none, "select * from posts where id = 'binned'", "empty");
        addCase("A reads her trashed post by id", anna, "GET /rest/v1/posts?select=*&id=eq.binned",
            none, "select * from posts where id = 'binned'", "allowed 1");
        addCase("B reads A's posts by author", bo,
            "GET /rest/v1/posts?select=*&user_id=eq.$A" + newest, none,
            "select * from posts where user_id = '$A'" + newestSql, "allowed 1");
        addCase("B reads A's trash", bo,
            "GET /rest/v1/posts?select=*&user_id=eq.$A&trashed=eq.true" + newest, none,
            "select * from posts where user_id = '$A' and trashed = true" + newestSql, "empty");
        addCase("A reads her trash", anna,
            "GET /rest/v1/posts?select=*&user_id=eq.$A&trashed=eq.true" + newest, none,
            "select * from posts where user_id = '$A' and trashed = true" + newestSql, "allowed 1");
        addCase("B counts the posts", bo,
            "GET /rest/v1/posts?select=id&limit=0 | Prefer: count=exact", none,
            "select id from posts", "allowed 2");
        addCase("B counts the trashed posts", bo,
            "GET /rest/v1/posts?select=id&trashed=eq.true&limit=0 | Prefer: count=exact", none,
            "select id from posts where trashed = true", "empty");
        addCase("B reads every like", bo, "GET /rest/v1/post_likes?select=post_id,user_id", none,
            "select post_id, user_id from post_likes", "allowed 1");
        addCase("B reads the likes of A's trashed post", bo,
            "GET /rest/v1/post_likes?select=post_id,user_id&post_id=in.(binned,open)", none,
            "select post_id, user_id from post_likes where post_id in ('binned', 'open')",
            "allowed 1");
        addCase("A reads the likes of her trashed post", anna,
            "GET /rest/v1/post_likes?select=post_id,user_id&post_id=in.(binned)", none,
            "select post_id, user_id from post_likes where post_id in ('binned')", "allowed 1");
        addCase("B counts every comment", bo, "GET /rest/v1/comments?select=post_id", none,
            "select post_id from comments", "allowed 1");
        addCase("B reads the comments of A's trashed post", bo,
            "GET /rest/v1/comments?select=*&post_id=eq.binned" + newest, none,
            "select * from comments where post_id = 'binned'" + newestSql, "empty");
        addCase("A reads the comments of her trashed post", anna,
            "GET /rest/v1/comments?select=*&post_id=eq.binned" + newest, none,
            "select * from comments where post_id = 'binned'" + newestSql, "allowed 1");
        addCase("B restores A's trashed post", bo, "PATCH /rest/v1/posts?id=eq.binned",
            R"({"trashed":false})", "update posts set trashed = false where id = 'binned'",
            "empty");
        addCase("B deletes A's trashed post", bo, "DELETE /rest/v1/posts?id=eq.binned", none,
            "delete from posts where id = 'binned'", "empty");

        // Anna's posts, likes, comments and profile are hers to change.
        addCase("B edits A's post", bo, "PATCH /rest/v1/posts?id=eq.open", R"({"caption":"mitt"})",
            "update posts set caption = 'mitt' where id = 'open'", "empty");
        addCase("B trashes A's post", bo, "PATCH /rest/v1/posts?id=eq.open", R"({"trashed":true})",
            "update posts set trashed = true where id = 'open'", "empty");
        addCase("B deletes A's post", bo, "DELETE /rest/v1/posts?id=eq.open", none,
            "delete from posts where id = 'open'", "empty");
        addCase("B takes A's post over", bo, "PATCH /rest/v1/posts?id=eq.open",
            R"({"user_id":"$B"})", "update posts set user_id = '$B' where id = 'open'", "empty");
        addCase("B takes A's post over by upsert", bo, "POST /rest/v1/posts" + merge,
            R"({"id":"open","user_id":"$B"})",
            "insert into posts (id, user_id) values ('open', '$B') on conflict (id) do update "
            "set id = excluded.id, user_id = excluded.user_id",
            "refused");
        addCase("B gives his post to A", bo, "PATCH /rest/v1/posts?id=eq.bos",
            R"({"user_id":"$A"})", "update posts set user_id = '$A' where id = 'bos'", "refused");
        addCase("B publishes as A", bo, "POST /rest/v1/posts", R"({"user_id":"$A","caption":"x"})",
            "insert into posts (user_id, caption) values ('$A', 'x')", "refused");
        addCase("B publishes", bo, "POST /rest/v1/posts", R"({"user_id":"$B","caption":"x"})",
            "insert into posts (user_id, caption) values ('$B', 'x')", "allowed 1");
        addCase("A deletes her post", anna, "DELETE /rest/v1/posts?id=eq.open", none,
            "delete from posts where id = 'open'", "allowed 1");
        addCase("B removes A's like", bo,
            "DELETE /rest/v1/post_likes?post_id=eq.open&user_id=eq.$A", none,
            "delete from post_likes where post_id = 'open' and user_id = '$A'", "empty");
        addCase("B takes A's like over", bo,
            "PATCH /rest/v1/post_likes?post_id=eq.open&user_id=eq.$A", R"({"user_id":"$B"})",
            "update post_likes set user_id = '$B' where post_id = 'open' and user_id = '$A'",
            "empty");
        addCase("B likes as A", bo, "POST /rest/v1/post_likes" + merge,
            R"({"post_id":"bos","user_id":"$A"})",
            "insert into post_likes (post_id, user_id) values ('bos', '$A') on conflict "
            "(post_id, user_id) do update set post_id = excluded.post_id, "
            "user_id = excluded.user_id",
            "refused");
        addCase("B likes A's post", bo, "POST /rest/v1/post_likes" + merge,
            R"({"post_id":"open","user_id":"$B"})",
            "insert into post_likes (post_id, user_id) values ('open', '$B') on conflict "
            "(post_id, user_id) do update set post_id = excluded.post_id, "
            "user_id = excluded.user_id",
            "allowed 1");
        addCase("A likes her post again", anna, "POST /rest/v1/post_likes" + merge,
            R"({"post_id":"open","user_id":"$A"})",
            "insert into post_likes (post_id, user_id) values ('open', '$A') on conflict "
            "(post_id, user_id) do update set post_id = excluded.post_id, "
            "user_id = excluded.user_id",
            "allowed 1");
        addCase("B edits A's comment", bo, "PATCH /rest/v1/comments?id=eq.c1",
            R"({"body":"ändrad"})", "update comments set body = 'ändrad' where id = 'c1'", "empty");
        addCase("B deletes A's comment", bo, "DELETE /rest/v1/comments?id=eq.c1", none,
            "delete from comments where id = 'c1'", "empty");
        addCase("B takes A's comment over", bo, "PATCH /rest/v1/comments?id=eq.c1",
            R"({"user_id":"$B"})", "update comments set user_id = '$B' where id = 'c1'", "empty");
        addCase("B comments as A", bo, "POST /rest/v1/comments",
            R"({"post_id":"open","user_id":"$A","body":"x"})",
            "insert into comments (post_id, user_id, body) values ('open', '$A', 'x')", "refused");
        addCase("B comments", bo, "POST /rest/v1/comments",
            R"({"post_id":"open","user_id":"$B","username":"Bo","body":"fin"})",
            "insert into comments (post_id, user_id, username, body) "
            "values ('open', '$B', 'Bo', 'fin')",
            "allowed 1");
        addCase("B reads A's profile", bo, "GET /rest/v1/profiles?select=*&id=eq.$A", none,
            "select * from profiles where id = '$A'", "allowed 1");
        addCase("B renames A", bo, "PATCH /rest/v1/profiles?id=eq.$A", R"({"username":"Bo"})",
            "update profiles set username = 'Bo' where id = '$A'", "empty");
        addCase("B deletes A's profile", bo, "DELETE /rest/v1/profiles?id=eq.$A", none,
            "delete from profiles where id = '$A'", "empty");
        addCase("B claims A's profile row", bo, "POST /rest/v1/profiles" + merge,
            R"({"id":"$A","username":"Bo"})",
            "insert into profiles (id, username) values ('$A', 'Bo') on conflict (id) do update "
            "set id = excluded.id, username = excluded.username",
            "refused");
        addCase("B writes someone else's profile", bo, "POST /rest/v1/profiles",
            R"({"id":"c0000000-0000-4000-8000-00000000000c","username":"Cilla"})",
            "insert into profiles (id, username) "
            "values ('c0000000-0000-4000-8000-00000000000c', 'Cilla')",
            "refused");

        // A display name is taken once, whatever its letter case.
        const QString claimSql = QStringLiteral(
            "insert into profiles (id, username) values ('%1', '%2') on conflict (id) do update "
            "set id = excluded.id, username = excluded.username");
        addCase("B claims A's name in capitals", bo, "POST /rest/v1/profiles" + merge,
            R"({"id":"$B","username":"ÅSA"})",
            claimSql.arg(QStringLiteral("$B"), QStringLiteral("ÅSA")), "conflict");
        addCase("B claims A's name in small letters", bo, "POST /rest/v1/profiles" + merge,
            R"({"id":"$B","username":"åsa"})",
            claimSql.arg(QStringLiteral("$B"), QStringLiteral("åsa")), "conflict");
        addCase("B renames himself to A's name", bo, "PATCH /rest/v1/profiles?id=eq.$B",
            R"({"username":"åSA"})", "update profiles set username = 'åSA' where id = '$B'",
            "conflict");
        addCase("B claims a name only like A's", bo, "POST /rest/v1/profiles" + merge,
            R"({"id":"$B","username":"Asa"})",
            claimSql.arg(QStringLiteral("$B"), QStringLiteral("Asa")), "allowed 1");
        addCase("A writes her own name in capitals", anna, "POST /rest/v1/profiles" + merge,
            R"({"id":"$A","username":"ÅSA"})",
            claimSql.arg(QStringLiteral("$A"), QStringLiteral("ÅSA")), "allowed 1");

        // A display name is tidied, checked and unique in its compatibility form too.
        const QString claimSqlE = QStringLiteral(
            "insert into profiles (id, username) values ('$B', E'%1') on conflict (id) do update "
            "set id = excluded.id, username = excluded.username");
        const QList<std::tuple<const char *, QByteArray, QString, QString>> names{
            {"B claims a name with a zero-width space", R"(B\u200bo)", "B\\u200bo", "invalid"},
            {"B claims a name turned round by a direction override", R"(\u202eoB)", "\\u202eoB",
                "invalid"},
            {"B claims a name with a bell in it", R"(B\u0007o)", "B\\u0007o", "invalid"},
            {"B claims a name with a line break in it", R"(B\no)", "B\\no", "invalid"},
            {"B claims a name with a byte order mark", R"(\ufeffBo)", "\\ufeffBo", "invalid"},
            {"B claims a blank name", R"(   )", "   ", "invalid"},
            {"B claims an empty name", R"()", "", "invalid"},
            {"B claims a name of 25 characters", "abcdefghijklmnopqrstuvwxy",
                "abcdefghijklmnopqrstuvwxy", "invalid"},
            {"B claims a name of 24 characters", "abcdefghijklmnopqrstuvwx",
                "abcdefghijklmnopqrstuvwx", "allowed 1"},
            {"B claims 24 characters with blanks around them", "  abcdefghijklmnopqrstuvwx ",
                "  abcdefghijklmnopqrstuvwx ", "allowed 1"},
            {"B claims a name of 24 letters with a ring each",
                QByteArray(R"(a\u030a)").repeated(24), QStringLiteral("a\\u030a").repeated(24),
                "allowed 1"},
            {"B claims A's name in full-width letters", R"(\u00c5\uff33\uff41)",
                "\\u00c5\\uff33\\uff41", "conflict"},
            {"B claims A's name with the ring apart", R"(A\u030asa)", "A\\u030asa", "conflict"},
            {"B claims A's name with a no-break space after it", R"(\u00c5sa\u00a0)",
                "\\u00c5sa\\u00a0", "conflict"},
            {"B claims a name with an emoji", R"(Bo \u2764\ufe0f)", "Bo \\u2764\\ufe0f",
                "allowed 1"},
        };
        for (const auto &[name, jsonName, sqlName, outcome] : names)
            addCase(name, bo, "POST /rest/v1/profiles" + merge,
                R"({"id":"$B","username":")" + jsonName + R"("})", claimSqlE.arg(sqlName), outcome);
        addCase("B renames himself with a zero-width joiner", bo,
            "PATCH /rest/v1/profiles?id=eq.$B", R"({"username":"B\u200do"})",
            "update profiles set username = E'B\\u200do' where id = '$B'", "invalid");

        // Addresses are nobody's to read or probe.
        addCase("B finds A by her address", bo,
            "GET /rest/v1/profiles?select=id&email=eq.anna@example.com", none,
            "select id from profiles where email = 'anna@example.com'", "empty");
        addCase("A finds herself by her address", anna,
            "GET /rest/v1/profiles?select=id&email=like.anna*", none,
            "select id from profiles where email like 'anna%'", "empty");
        addCase("B counts the profiles with an address", bo,
            "GET /rest/v1/profiles?select=id&email=not.is.null", none,
            "select id from profiles where email is not null", "empty");

        // A post in the trash takes likes and comments only from its author.
        const QString likeSql = QStringLiteral(
            "insert into post_likes (post_id, user_id) values ('%1', '%2') on conflict "
            "(post_id, user_id) do update set post_id = excluded.post_id, "
            "user_id = excluded.user_id");
        addCase("B likes A's trashed post", bo, "POST /rest/v1/post_likes" + merge,
            R"({"post_id":"binned","user_id":"$B"})",
            likeSql.arg(QStringLiteral("binned"), QStringLiteral("$B")), "refused");
        addCase("B likes A's trashed post, ignoring a like already there", bo,
            "POST /rest/v1/post_likes | Prefer: resolution=ignore-duplicates",
            R"({"post_id":"binned","user_id":"$B"})",
            "insert into post_likes (post_id, user_id) values ('binned', '$B') "
            "on conflict do nothing",
            "refused");
        addCase("B likes A's trashed post by a plain insert", bo, "POST /rest/v1/post_likes",
            R"({"post_id":"binned","user_id":"$B"})",
            "insert into post_likes (post_id, user_id) values ('binned', '$B')", "refused");
        addCase("B likes a post that does not exist", bo, "POST /rest/v1/post_likes",
            R"({"post_id":"nowhere","user_id":"$B"})",
            "insert into post_likes (post_id, user_id) values ('nowhere', '$B')", "refused");
        addCase("B comments on A's trashed post", bo, "POST /rest/v1/comments",
            R"({"post_id":"binned","user_id":"$B","body":"hittad"})",
            "insert into comments (post_id, user_id, body) values ('binned', '$B', 'hittad')",
            "refused");
        addCase("B comments on a post that does not exist", bo, "POST /rest/v1/comments",
            R"({"post_id":"nowhere","user_id":"$B","body":"x"})",
            "insert into comments (post_id, user_id, body) values ('nowhere', '$B', 'x')",
            "refused");
        addCase("A comments on her trashed post", anna, "POST /rest/v1/comments",
            R"({"post_id":"binned","user_id":"$A","body":"notis"})",
            "insert into comments (post_id, user_id, body) values ('binned', '$A', 'notis')",
            "allowed 1");
        addCase("A likes her trashed post again", anna, "POST /rest/v1/post_likes" + merge,
            R"({"post_id":"binned","user_id":"$A"})",
            likeSql.arg(QStringLiteral("binned"), QStringLiteral("$A")), "allowed 1");
        addCase("A moves her comment onto her trashed post", anna,
            "PATCH /rest/v1/comments?id=eq.c1", R"({"post_id":"binned"})",
            "update comments set post_id = 'binned' where id = 'c1'", "allowed 1");
        addCase("B comments on A's trashed post and asks for it back", bo,
            "POST /rest/v1/comments | Prefer: return=representation",
            R"({"post_id":"binned","user_id":"$B","body":"x"})",
            "insert into comments (post_id, user_id, body) values ('binned', '$B', 'x')",
            "refused");

        // Photos: every user writes only under their own id's folder.
        const QString upsertSql = QStringLiteral(
            "insert into storage.objects (bucket_id, name, owner, metadata) "
            "values ('photos', '%1', '$B', '{}') on conflict (bucket_id, name) do update set "
            "owner = excluded.owner, metadata = excluded.metadata, updated_at = now()");
        const QString insertSql
            = QStringLiteral("insert into storage.objects (bucket_id, name, owner, metadata) "
                             "values ('photos', '%1', '$B', '{}')");
        addCase("B uploads into A's folder", bo, "POST /storage/v1/object/photos/$A/2.jpg" + jpeg,
            "jpeg", insertSql.arg(QStringLiteral("$A/2.jpg")), "refused");
        addCase("B replaces A's photo", bo,
            "POST /storage/v1/object/photos/$A/1.jpg" + jpeg + " | x-upsert: true", "jpeg",
            upsertSql.arg(QStringLiteral("$A/1.jpg")), "refused");
        addCase("B overwrites A's photo", bo, "PUT /storage/v1/object/photos/$A/1.jpg" + jpeg,
            "jpeg", upsertSql.arg(QStringLiteral("$A/1.jpg")), "refused");
        addCase("B uploads into a folder of his inside A's", bo,
            "POST /storage/v1/object/photos/$A/$B/1.jpg" + jpeg, "jpeg",
            insertSql.arg(QStringLiteral("$A/$B/1.jpg")), "refused");
        addCase("B uploads outside any folder", bo, "POST /storage/v1/object/photos/1.jpg" + jpeg,
            "jpeg", insertSql.arg(QStringLiteral("1.jpg")), "refused");
        addCase("B uploads into his folder", bo, "POST /storage/v1/object/photos/$B/1.jpg" + jpeg,
            "jpeg", insertSql.arg(QStringLiteral("$B/1.jpg")), "allowed 1");
        addCase("B replaces his photo", bo,
            "POST /storage/v1/object/photos/$B/1.jpg" + jpeg + " | x-upsert: true", "jpeg",
            upsertSql.arg(QStringLiteral("$B/1.jpg")), "allowed 1");
        addCase("B loads A's photo", bo, "GET /storage/v1/object/public/photos/$A/1.jpg", none,
            "select * from storage.objects where bucket_id = 'photos' and name = '$A/1.jpg'",
            "allowed 1");
        addCase("B deletes A's photo", bo, "DELETE /storage/v1/object/photos/$A/1.jpg", none,
            "delete from storage.objects where bucket_id = 'photos' and name = '$A/1.jpg'",
            "empty");
        addCase("B deletes A's photo in a batch", bo, "DELETE /storage/v1/object/photos",
            R"({"prefixes":["$A/1.jpg"]})",
            "delete from storage.objects where bucket_id = 'photos' and name in ('$A/1.jpg')",
            "empty");
        addCase("A deletes her photo", anna, "DELETE /storage/v1/object/photos/$A/1.jpg", none,
            "delete from storage.objects where bucket_id = 'photos' and name = '$A/1.jpg'",
            "allowed 1");
    }
    void accessRules()
    {
        QFETCH(Who, who);
        QFETCH(QString, http);
        QFETCH(QByteArray, body);
        QFETCH(QString, sql);
        QFETCH(QString, expected);

        const QString onPostgres
            = pgOutcome(pg->run(pgScript(who, withIds(sql, kPgAnna, kPgBo, kPgCleo))));
        // Reads, refusals and filtered writes leave the data as it was.
        const bool changes = expected.startsWith(QLatin1String("allowed"))
            && !http.startsWith(QLatin1String("GET "));
        const QString onServer = runOnServer(who, http, body, changes);
        QVERIFY2(onServer == onPostgres,
            qPrintable(QStringLiteral("the back ends differ: lykoro-server %1, PostgreSQL %2")
                           .arg(onServer, onPostgres)));
        QCOMPARE(onServer, expected);
    }

    // What the server vouches for, read back from the row a request wrote or read: the same
    // value on both back ends. `http` as in accessRules (writes ask for the row back); `sql`
    // reads or returns the one column.
    void vouchedValues_data()
    {
        QTest::addColumn<Who>("who");
        QTest::addColumn<QString>("http");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        const Who anna = Who::Anna, bo = Who::Bo, cleo = Who::Cleo;
        const QByteArray none;
        const QString merge = QStringLiteral(" | Prefer: resolution=merge-duplicates");
        // Times are compared by their year ("year:" in the select list; "!x" expects anything
        // but x): the rows here are written now, so a year of 2099 is the client's.
        const QString year = QStringLiteral("substr(%1::text, 1, 4)");

        QTest::newRow("B publishes as someone else's name")
            << bo << "POST /rest/v1/posts?select=username"
            << QByteArray(R"({"user_id":"$B","username":"Åsa","caption":"x"})")
            << "insert into posts (user_id, username, caption) values ('$B', 'Åsa', 'x') "
               "returning username"
            << "Bo";
        QTest::newRow("B publishes with no name")
            << bo << "POST /rest/v1/posts?select=username"
            << QByteArray(R"({"user_id":"$B","caption":"x"})")
            << "insert into posts (user_id, caption) values ('$B', 'x') returning username"
            << "Bo";
        QTest::newRow("C publishes before claiming a name")
            << cleo << "POST /rest/v1/posts?select=username"
            << QByteArray(R"({"user_id":"$C","username":"Åsa","caption":"x"})")
            << "insert into posts (user_id, username, caption) values ('$C', 'Åsa', 'x') "
               "returning username"
            << QStringLiteral("okänd");
        QTest::newRow("C comments before claiming a name")
            << cleo << "POST /rest/v1/comments?select=username"
            << QByteArray(R"({"post_id":"open","user_id":"$C","body":"x"})")
            << "insert into comments (post_id, user_id, body) values ('open', '$C', 'x') "
               "returning username"
            << QStringLiteral("okänd");
        QTest::newRow("B comments under someone else's name")
            << bo << "POST /rest/v1/comments?select=username"
            << QByteArray(R"({"post_id":"open","user_id":"$B","username":"Åsa","body":"x"})")
            << "insert into comments (post_id, user_id, username, body) "
               "values ('open', '$B', 'Åsa', 'x') returning username"
            << "Bo";
        QTest::newRow("A renames her post's author")
            << anna << "PATCH /rest/v1/posts?id=eq.open&select=username"
            << QByteArray(R"({"username":"Bo"})")
            << "update posts set username = 'Bo' where id = 'open' returning username"
            << "Åsa";
        QTest::newRow("B dates his post in 2099")
            << bo << "POST /rest/v1/posts?select=year:created_at"
            << QByteArray(R"({"user_id":"$B","caption":"x","created_at":"2099-01-01T00:00:00Z"})")
            << "insert into posts (user_id, caption, created_at) values ('$B', 'x', "
               "'2099-01-01T00:00:00Z') returning "
                + year.arg("created_at")
            << "!2099";
        QTest::newRow("A moves her post to 2099")
            << anna << "PATCH /rest/v1/posts?id=eq.open&select=year:created_at"
            << QByteArray(R"({"created_at":"2099-01-01T00:00:00Z"})")
            << "update posts set created_at = '2099-01-01T00:00:00Z' where id = 'open' "
               "returning "
                + year.arg("created_at")
            << "!2099";
        QTest::newRow("A takes the time off her post")
            << anna << "PATCH /rest/v1/posts?id=eq.open&select=year:created_at"
            << QByteArray(R"({"created_at":null})")
            << "update posts set created_at = null where id = 'open' returning "
                + year.arg("created_at")
            << "!null";
        QTest::newRow("B dates his comment in 2099")
            << bo << "POST /rest/v1/comments?select=year:created_at"
            << QByteArray(R"({"post_id":"open","user_id":"$B","created_at":"2099-01-01"})")
            << "insert into comments (post_id, user_id, created_at) values ('open', '$B', "
               "'2099-01-01') returning "
                + year.arg("created_at")
            << "!2099";
        QTest::newRow("B claims a name with blanks around it")
            << bo << "POST /rest/v1/profiles?select=username" + merge
            << QByteArray(R"({"id":"$B","username":" \u00a0Bosse\t"})")
            << "insert into profiles (id, username) values ('$B', E' \\u00a0Bosse\\t') on "
               "conflict (id) do update set username = excluded.username returning username"
            << "Bosse";
        QTest::newRow("B claims a name with its dots apart")
            << bo << "POST /rest/v1/profiles?select=username" + merge
            << QByteArray(R"({"id":"$B","username":"Bjo\u0308rn"})")
            << "insert into profiles (id, username) values ('$B', E'Bjo\\u0308rn') on "
               "conflict (id) do update set username = excluded.username returning username"
            << QStringLiteral("Bj\u00f6rn");
        QTest::newRow("B stores an address with his profile")
            << bo << "POST /rest/v1/profiles?select=email" + merge
            << QByteArray(R"({"id":"$B","username":"Bo","email":"bo@example.com"})")
            << "insert into profiles (id, username, email) values ('$B', 'Bo', "
               "'bo@example.com') on conflict (id) do update set username = excluded.username, "
               "email = excluded.email returning email"
            << "null";
        QTest::newRow("B reads A's address") << bo << "GET /rest/v1/profiles?select=email&id=eq.$A"
                                             << none << "select email from profiles where id = '$A'"
                                             << "null";
        QTest::newRow("A reads her own address from her profile")
            << anna << "GET /rest/v1/profiles?select=email&id=eq.$A" << none
            << "select email from profiles where id = '$A'"
            << "null";
    }
    void vouchedValues()
    {
        QFETCH(Who, who);
        QFETCH(QString, http);
        QFETCH(QByteArray, body);
        QFETCH(QString, sql);
        QFETCH(QString, expected);

        const QString onPostgres
            = pgValue(pg->run(pgScript(who, withIds(sql, kPgAnna, kPgBo, kPgCleo), true)));
        SeededServer server;
        QVERIFY2(server.failure.isEmpty(), qPrintable(server.failure));
        QString onServer = httpValue(server.raw(who, http, body));
        if (http.contains(QLatin1String("select=year:")) && onServer != QLatin1String("null"))
            onServer.truncate(4);
        QVERIFY2(onServer == onPostgres,
            qPrintable(QStringLiteral("the back ends differ: lykoro-server %1, PostgreSQL %2")
                           .arg(onServer, onPostgres)));
        if (expected.startsWith(QLatin1Char('!')))
            QVERIFY2(onServer != expected.mid(1), qPrintable(onServer));
        else
            QCOMPARE(onServer, expected);
    }

private:
    // A case expected to change nothing runs on one shared server; one expected to change
    // something gets a fresh server of its own. (A rule that wrongly lets a write through fails
    // its own case, whichever server it ran on.)
    QString runOnServer(Who who, const QString &http, const QByteArray &body, bool changes)
    {
        std::unique_ptr<SeededServer> fresh;
        SeededServer *server = nullptr;
        if (changes) {
            fresh = std::make_unique<SeededServer>();
            server = fresh.get();
        } else {
            if (!sharedServer)
                sharedServer = std::make_unique<SeededServer>();
            server = sharedServer.get();
        }
        if (!server->failure.isEmpty())
            return server->failure;
        return server->request(who, http, body);
    }
};

QTEST_GUILESS_MAIN(TestHostedRules)
#include "tst_hosted_rules.moc"
