// Demo data seeded into a data folder, then read back as a signed-in reader through the folder's
// real local server over HTTP: what a user of the seeded feed would get.
#include "demo_plan.h"
#include "demo_seeder.h"
#include "http_client.h"
#include "outbox.h"
#include "shared_server.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace lykoro;
using namespace lykoro::test;

namespace {

// The number of posts planned and seeded; the refusal message checked at the end spells out 40, so
// both must change together.
constexpr int postCount = 40;

// A reader of the folder's server: signs in with a code from the outbox like anyone else.
class Reader {
public:
    // Holds a reference, so the server must outlive the Reader.
    explicit Reader(const server::SharedServer &server)
        : m_server(server)
    {
    }

    // Signs in as the app would: asks for a one-time code, reads the newest code for that address
    // from the folder's outbox, verifies it and keeps the access token. Returns false when the
    // code request does not answer 200 or the verify answer has no access_token.
    bool signIn(const QString &email)
    {
        const QByteArray ask = QJsonDocument(QJsonObject{{"email", email}, {"create_user", true}})
                                   .toJson(QJsonDocument::Compact);
        if (send("POST", "/auth/v1/otp", ask).status != 200)
            return false;
        const QString code
            = server::Outbox::latestCode(QDir(m_server.dataDir()).filePath("outbox"), email);
        const QByteArray verify = QJsonDocument(
            QJsonObject{{"email", email}, {"token", code},
                {"type", "email"}}).toJson(QJsonDocument::Compact);
        const HttpResult answer = send("POST", "/auth/v1/verify", verify);
        m_token = answer.json().object().value("access_token").toString();
        return !m_token.isEmpty();
    }

    // Every call carries the publishable key as apikey; the bearer is the access token once signed
    // in, and the same key before that.
    HttpResult send(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        const QByteArray key = m_server.publishableKey().toUtf8();
        return m_http.send(method, QUrl(m_server.baseUrl().toString() + path), body,
            {{"apikey", key},
                {"Authorization", "Bearer " + (m_token.isEmpty() ? key : m_token.toUtf8())},
                {"Content-Type", "application/json"}});
    }

    // Logs a non-200 answer with its body to make failures readable; the caller still gets an
    // array, which is empty when the answer is not a JSON array, so the size checks fail instead
    // of crashing.
    QJsonArray rows(const QString &path)
    {
        const HttpResult answer = send("GET", path);
        if (answer.status != 200)
            qWarning() << path << answer.status << answer.body;
        return answer.json().array();
    }

    // A public object address as stored in a row.
    HttpResult get(const QString &url) { return m_http.send("GET", QUrl(url)); }

private:
    const server::SharedServer &m_server;
    HttpClient m_http;
    QString m_token;
};

server::ServerOptions optionsFor(const QString &dataDir)
{
    server::ServerOptions options;
    options.dataDir = dataDir;
    options.printCodes = false;
    options.keepPort = true;
    return options;
}

// True when any character is å, ä or ö in either case; used on author names and on tags.
bool hasSwedishLetter(const QString &text)
{
    for (const QChar c : text) {
        if (QStringLiteral("åäöÅÄÖ").contains(c))
            return true;
    }
    return false;
}

} // namespace

class TestDemoSeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Seeding when nothing runs on the folder (the seeder runs the server itself) and while a
    // server runs there (the seeder writes through it); either way the folder's server serves
    // the same feed afterwards.
    void seedsAFeedAReaderSees_data()
    {
        QTest::addColumn<bool>("serverRunning");
        QTest::newRow("folder at rest") << false;
        QTest::newRow("through a running server") << true;
    }

    void seedsAFeedAReaderSees()
    {
        QFETCH(bool, serverRunning);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath("data");
        // Stays empty unless the row asks for a running server; when set, that server stays up for
        // the whole test, so both the seeder and the later SharedServer meet it.
        std::unique_ptr<server::SharedServer> running;
        if (serverRunning) {
            running = std::make_unique<server::SharedServer>(optionsFor(folder));
            QVERIFY(running->start());
            QVERIFY(running->ownsServer());
        }

        // Taken before seeding, so every created_at read back must lie at or before it.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        seed::DemoPlan plan = seed::makeDemoPlan(postCount, now);
        for (seed::DemoPost &post : plan.posts)
            post.size /= 2; // smaller pictures, same shapes: a quicker test
        const seed::SeedOutcome outcome = seed::seedDemoFolder(folder, plan);
        QVERIFY2(outcome.status == seed::SeedOutcome::Status::Seeded, qPrintable(outcome.message));
        // The check expects every seeded post to count as either a photo or a video.
        QCOMPARE(outcome.counts.photos + outcome.counts.videos, postCount);

        server::SharedServer server(optionsFor(folder));
        QVERIFY(server.start());
        // With a server already running, this one reports not owning it; on a folder at rest it
        // starts and owns one.
        QCOMPARE(server.ownsServer(), !serverRunning);
        Reader reader(server);
        QVERIFY(reader.signIn("reader@example.com"));

        const QJsonArray posts = reader.rows("/rest/v1/posts?select=*&order=created_at.desc");
        QCOMPARE(posts.size(), postCount);
        QCOMPARE(outcome.counts.users, int(plan.users.size()));

        // The posts as planned, newest first, by several authors with å/ä/ö in their names.
        QSet<QString> authors;
        QSet<QString> tags;
        QSet<QString> names;
        int bare = 0;
        int withoutPosition = 0;
        QDateTime oldest = now;
        // Posts come back newest first and are matched to the plan by index, so the plan must list
        // its posts in that same order.
        for (int i = 0; i < posts.size(); ++i) {
            const QJsonObject post = posts[i].toObject();
            const seed::DemoPost &planned = plan.posts[i];
            QCOMPARE(post["caption"].toString(), planned.caption);
            QCOMPARE(post["place_name"].toString(), planned.place);
            QStringList stored;
            for (const QJsonValue &tag : post["tags"].toArray())
                stored.append(tag.toString());
            QCOMPARE(stored, planned.tags);
            authors.insert(post["user_id"].toString());
            names.insert(post["username"].toString());
            for (const QString &tag : stored)
                tags.insert(tag);
            // A bare post has no caption, no tags and no place.
            if (post["caption"].isNull() && stored.isEmpty() && post["place_name"].isNull())
                ++bare;
            if (post["latitude"].isNull())
                ++withoutPosition;
            const QDateTime created
                = QDateTime::fromString(post["created_at"].toString(), Qt::ISODateWithMs);
            QVERIFY(created.isValid());
            QVERIFY(created <= now);
            oldest = std::min(oldest, created);
        }
        QVERIFY(authors.size() >= 4);
        QVERIFY(std::any_of(names.begin(), names.end(), hasSwedishLetter));
        QVERIFY(tags.contains("Sten"));
        QVERIFY(tags.contains("sten"));
        QVERIFY(std::any_of(tags.begin(), tags.end(), hasSwedishLetter));
        QVERIFY(bare >= 1);
        // Some posts lack a position, but fewer than half: fewer than 20 of the 40.
        QVERIFY(withoutPosition >= 1 && withoutPosition < postCount / 2);
        // The oldest post must be more than a week older than now.
        QVERIFY2(oldest < now.addDays(-7), "the posts are spread over weeks");

        // Every photo and its thumbnail answer as JPEG; photos come in all three orientations;
        // videos answer with their bytes and have no thumbnail.
        int videos = 0;
        bool landscape = false;
        bool portrait = false;
        bool square = false;
        // Each post's media is fetched through the public address stored in its row, with no
        // token.
        for (const QJsonValue &value : posts) {
            const QJsonObject post = value.toObject();
            const HttpResult media = reader.get(post["image_url"].toString());
            QCOMPARE(media.status, 200);
            if (post["media_type"].toString() == "video") {
                ++videos;
                QVERIFY(post["thumb_url"].isNull());
                QVERIFY(media.header("Content-Type").startsWith("video/"));
                // An AVI file starts with "RIFF", then four size bytes, then "AVI " at bytes 8 to
                // 11.
                QVERIFY(media.body.startsWith("RIFF") && media.body.mid(8, 4) == "AVI ");
                continue;
            }
            QCOMPARE(post["media_type"].toString(), "image");
            QCOMPARE(media.header("Content-Type"), "image/jpeg");
            const QImage full = QImage::fromData(media.body, "JPEG");
            QVERIFY(!full.isNull());
            landscape = landscape || full.width() > full.height();
            portrait = portrait || full.width() < full.height();
            square = square || full.width() == full.height();
            const HttpResult thumbAnswer = reader.get(post["thumb_url"].toString());
            QCOMPARE(thumbAnswer.status, 200);
            QCOMPARE(thumbAnswer.header("Content-Type"), "image/jpeg");
            const QImage thumb = QImage::fromData(thumbAnswer.body, "JPEG");
            // A thumbnail is at most 480 wide and keeps the ratio: a 1200x800 photo gives 480x320.
            // The one-pixel slack allows for rounding of the height.
            QCOMPARE(thumb.width(), std::min(480, full.width()));
            QVERIFY(std::abs(thumb.height() - full.height() * thumb.width() / full.width()) <= 1);
        }
        QVERIFY(videos >= 2);
        // The seeder's own video count must match what the feed serves.
        QCOMPARE(videos, outcome.counts.videos);
        QVERIFY(landscape && portrait && square);

        // Likes and comments by several users, on posts of the feed.
        QSet<QString> postIds;
        // The ids of the posts read back, so every like and comment can be checked to point at a
        // post of the feed.
        for (const QJsonValue &value : posts)
            postIds.insert(value.toObject()["id"].toString());
        const QJsonArray likes = reader.rows("/rest/v1/post_likes?select=post_id,user_id");
        const QJsonArray comments = reader.rows("/rest/v1/comments?select=*");
        QCOMPARE(likes.size(), outcome.counts.likes);
        QCOMPARE(comments.size(), outcome.counts.comments);
        // More than 20 likes and more than 10 comments over the 40 posts.
        QVERIFY(likes.size() > postCount / 2);
        QVERIFY(comments.size() > postCount / 4);
        QSet<QString> likers;
        for (const QJsonValue &like : likes) {
            QVERIFY(postIds.contains(like.toObject()["post_id"].toString()));
            likers.insert(like.toObject()["user_id"].toString());
        }
        QVERIFY(likers.size() >= 3);
        for (const QJsonValue &comment : comments) {
            QVERIFY(postIds.contains(comment.toObject()["post_id"].toString()));
            QVERIFY(!comment.toObject()["body"].toString().isEmpty());
        }

        // A second seeding of the same folder is refused and changes nothing.
        const seed::SeedOutcome again = seed::seedDemoFolder(folder, plan);
        // The seeder checks the folder first and stops when it already holds posts, reporting how
        // many.
        QCOMPARE(again.status, seed::SeedOutcome::Status::AlreadyHasPosts);
        QCOMPARE(again.existingPosts, postCount);
        QVERIFY2(again.message.contains("already holds 40 posts"), qPrintable(again.message));
        // The counts after the refused run match those read before it, so nothing was added.
        QCOMPARE(reader.rows("/rest/v1/posts?select=id").size(), postCount);
        QCOMPARE(reader.rows("/rest/v1/post_likes?select=post_id").size(), likes.size());
        QCOMPARE(reader.rows("/rest/v1/comments?select=id").size(), comments.size());
    }

    // The same count gives the same content: runs can be compared.
    void planIsTheSameEveryRun()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Two plans from the same count and the same moment; the fields compared below must match
        // one for one.
        const seed::DemoPlan a = seed::makeDemoPlan(60, now);
        const seed::DemoPlan b = seed::makeDemoPlan(60, now);
        QCOMPARE(a.posts.size(), 60);
        for (int i = 0; i < a.posts.size(); ++i) {
            QCOMPARE(a.posts[i].caption, b.posts[i].caption);
            QCOMPARE(a.posts[i].tags, b.posts[i].tags);
            QCOMPARE(a.posts[i].size, b.posts[i].size);
            QCOMPARE(a.posts[i].likedBy, b.posts[i].likedBy);
            QCOMPARE(a.posts[i].createdAt, b.posts[i].createdAt);
        }
    }
};

QTEST_MAIN(TestDemoSeed)
#include "tst_demo_seed.moc"
