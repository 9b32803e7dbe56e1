#include "feed_repo.h"
#include "feed_test_support.h"
#include "wire_recorder.h"

#include <QSet>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>

using namespace lykoro;
using namespace lykoro::test;

using Counts = QHash<QString, int>;

namespace {

constexpr int capRows = 1000;
constexpr int shownPosts = 300;
constexpr int hiddenLikedPosts = 50; // liked too, but not on the screen
constexpr int visiblePosts = 1250;
constexpr int trashedPosts = 1050;
constexpr int likers = 10; // the reader is the last of them
constexpr int longThread = 1100; // comments of one post

// Ids as long as real ones (uuids), so that the posts of one screen need more than one address.
QString postId(const char *kind, int i)
{
    return QStringLiteral("%1-0000-4000-8000-%2")
        .arg(QLatin1String(kind))
        .arg(i, 12, 10, QLatin1Char('0'));
}

// Two posts share each minute (ties are broken by id); every 50th has no time.
QJsonValue createdAt(int i)
{
    if (i % 50 == 7)
        return QJsonValue::Null;
    return QDateTime(QDate(2025, 4, 1), QTime(0, 0), Qt::UTC)
        .addSecs(60LL * (i / 2))
        .toString(Qt::ISODate);
}

// Likes of shown post i: 7 to 10, 2 500 over the 300 shown posts.
int likesOf(int i)
{
    static const int step[] = {1, -1, 0};
    return 8 + (i < 100 ? 1 : 0) + step[i % 3];
}

int commentsOf(int i)
{
    return i % 10;
}

server::ServerOptions cappedAt(qint64 rows)
{
    server::ServerOptions options;
    options.maxRows = rows;
    return options;
}

// The in.(…) values of a recorded read.
QStringList listOf(const RecordedRequest &request)
{
    for (const auto &[key, value] : queryItems(request.target)) {
        if (key == QLatin1String("post_id") && value.startsWith(QLatin1String("in.(")))
            return value.mid(4, value.size() - 5).split(QLatin1Char(','));
    }
    return {};
}

qint64 offsetOf(const RecordedRequest &request)
{
    for (const auto &[key, value] : queryItems(request.target)) {
        if (key == QLatin1String("offset"))
            return value.toLongLong();
    }
    return 0;
}

// The ids of rows 0 to n - 1 (id of row i: `idOf(i)`, time: createdAt(i)) in the order a
// paged read delivers them: newest first, rows without a time last, ties by id.
QStringList seededOrder(int n, const std::function<QString(int)> &idOf)
{
    struct Row {
        QString time; // empty: none
        QString id;
    };
    QList<Row> rows;
    for (int i = 0; i < n; ++i)
        rows.append({createdAt(i).toString(), idOf(i)});
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.time.isEmpty() != b.time.isEmpty())
            return b.time.isEmpty();
        if (a.time != b.time)
            return a.time > b.time;
        return a.id < b.id;
    });
    QStringList ids;
    for (const Row &row : rows)
        ids << row.id;
    return ids;
}

QString threadCommentId(int c)
{
    return QStringLiteral("t%1").arg(c, 4, 10, QLatin1Char('0'));
}

} // namespace

// The reads of the repository against a server that answers at most 1000 rows per read, as a
// hosted project does by default: tables and lists longer than that must still come back whole,
// and counts exact.
class TestFeedRowCap : public QObject {
    Q_OBJECT

private:
    TestServer m_server{cappedAt(capRows)};
    std::unique_ptr<WireRecorder> m_wire;
    std::unique_ptr<SignedInClient> m_reader;
    QStringList m_shown;
    QStringList m_unliked; // visible posts without likes or comments
    QString m_thread; // the post with the long thread

    Counts likesExpected(const QStringList &ids) const;
    QSet<QString> likedByReader(const QStringList &ids) const;
    Counts commentsExpected(const QStringList &ids) const;

private slots:
    void initTestCase();
    void countsExactPastTheCap_data();
    void countsExactPastTheCap();
    void wholeListsPastTheCap_data();
    void wholeListsPastTheCap();
    void failedPageFailsTheRead();
    void pagesFollowAnyCap_data();
    void pagesFollowAnyCap();
};

void TestFeedRowCap::initTestCase()
{
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
    m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
    m_reader = std::make_unique<SignedInClient>(
        m_server, m_wire->baseUrl(), QStringLiteral("reader@example.com"));
    QVERIFY(!m_reader->userId.isEmpty());
    const QString me = m_reader->userId;

    QJsonArray posts;
    for (int i = 0; i < visiblePosts; ++i) {
        const QString id = postId("aaaaaaaa", i);
        posts.append(postRow(id, me, createdAt(i)));
        if (i < shownPosts)
            m_shown << id;
        else if (i >= shownPosts + hiddenLikedPosts && m_unliked.size() < 20)
            m_unliked << id;
    }
    for (int i = 0; i < trashedPosts; ++i)
        posts.append(postRow(postId("bbbbbbbb", i), me, createdAt(i), true));
    // Rows with times of their own: the server stamps a user's insert with its own time.
    QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"), posts));

    // Liker k likes shown post i when k < likesOf(i), and every hidden one.
    for (int k = 0; k < likers; ++k) {
        QString token = m_reader->token;
        QString user = me;
        if (k < likers - 1) {
            const QJsonObject session
                = m_server.signIn(QStringLiteral("liker%1@example.com").arg(k));
            token = session.value(QStringLiteral("access_token")).toString();
            user = session.value(QStringLiteral("user"))
                       .toObject()
                       .value(QStringLiteral("id"))
                       .toString();
        }
        QJsonArray likes;
        for (int i = 0; i < shownPosts + hiddenLikedPosts; ++i) {
            if (i >= shownPosts || k < likesOf(i))
                likes.append(QJsonObject{{"post_id", postId("aaaaaaaa", i)}, {"user_id", user}});
        }
        QVERIFY(insertRows(m_server, token, QStringLiteral("post_likes"), likes));
    }

    m_thread = postId("aaaaaaaa", shownPosts + hiddenLikedPosts);
    QJsonArray comments;
    auto comment = [&](const QString &id, const QString &post, const QJsonValue &at) {
        comments.append(QJsonObject{{"id", id}, {"post_id", post}, {"user_id", me},
            {"username", "reader"}, {"body", "hej"}, {"created_at", at}});
    };
    for (int i = 0; i < shownPosts; ++i) {
        for (int c = 0; c < commentsOf(i); ++c)
            comment(QStringLiteral("c%1-%2").arg(i).arg(c), m_shown[i], createdAt(i + c));
    }
    for (int c = 0; c < longThread; ++c)
        comment(threadCommentId(c), m_thread, createdAt(c));
    QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("comments"), comments));

    // The tables hold more rows than one read answers with.
    const QJsonArray capped = readRows(
        m_server, m_reader->token, QStringLiteral("post_likes"), QStringLiteral("select=post_id"));
    QCOMPARE(capped.size(), capRows);
}

Counts TestFeedRowCap::likesExpected(const QStringList &ids) const
{
    Counts counts;
    for (const QString &id : ids) {
        const qsizetype i = m_shown.indexOf(id);
        if (i >= 0)
            counts.insert(id, likesOf(int(i)));
    }
    return counts;
}

QSet<QString> TestFeedRowCap::likedByReader(const QStringList &ids) const
{
    QSet<QString> liked;
    for (const QString &id : ids) {
        const qsizetype i = m_shown.indexOf(id);
        if (i >= 0 && likesOf(int(i)) == likers)
            liked.insert(id);
    }
    return liked;
}

Counts TestFeedRowCap::commentsExpected(const QStringList &ids) const
{
    Counts counts;
    for (const QString &id : ids) {
        const qsizetype i = m_shown.indexOf(id);
        if (i >= 0 && commentsOf(int(i)) > 0)
            counts.insert(id, commentsOf(int(i)));
        if (id == m_thread)
            counts.insert(id, longThread);
    }
    return counts;
}

void TestFeedRowCap::countsExactPastTheCap_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("the 300 shown posts") << "shown";
    QTest::newRow("shown, unliked and the long thread") << "mixed";
    QTest::newRow("a few posts") << "few";
}

void TestFeedRowCap::countsExactPastTheCap()
{
    QFETCH(QString, which);
    QStringList ids = m_shown;
    if (which == QLatin1String("mixed"))
        ids = m_unliked + m_shown + QStringList{m_thread};
    else if (which == QLatin1String("few"))
        ids = m_shown.mid(95, 10);

    FeedRepo repo(*m_reader->client);
    m_wire->clear();
    const LikeData likes = await(repo.fetchLikes(ids));
    const Counts comments = await(repo.fetchCommentCounts(ids));
    const Counts expectedLikes = likesExpected(ids);
    QCOMPARE(likes.counts(), expectedLikes);
    QCOMPARE(likes.likedByMe(), likedByReader(ids));
    QCOMPARE(comments, commentsExpected(ids));

    // Every address stays under 8 KB; together the reads ask for each id once.
    for (const char *table : {"post_likes", "comments"}) {
        const QList<RecordedRequest> reads
            = m_wire->requestsTo(QStringLiteral("/rest/v1/") + QLatin1String(table));
        QStringList asked;
        for (const RecordedRequest &read : reads) {
            const qsizetype address
                = m_wire->baseUrl().toString(QUrl::FullyEncoded).size() + read.target.size();
            QVERIFY2(address < 8 * 1024, read.target.left(80).constData());
            if (offsetOf(read) == 0)
                asked += listOf(read);
        }
        QCOMPARE(QSet<QString>(asked.cbegin(), asked.cend()).size(), asked.size());
        QCOMPARE(
            QSet<QString>(asked.cbegin(), asked.cend()), QSet<QString>(ids.cbegin(), ids.cend()));
    }
    // The like rows of the shown posts alone are more than one answer holds.
    if (which == QLatin1String("shown")) {
        int rows = 0;
        for (int count : expectedLikes)
            rows += count;
        QCOMPARE(rows, 2500);
        QVERIFY(m_wire->requestsTo(QStringLiteral("/rest/v1/post_likes")).size() >= 3);
    }
}

void TestFeedRowCap::wholeListsPastTheCap_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("postsByUser") << "postsByUser" << seededOrder(visiblePosts, [](int i) {
        return postId("aaaaaaaa", i);
    });
    QTest::newRow("trashList") << "trashList" << seededOrder(trashedPosts, [](int i) {
        return postId("bbbbbbbb", i);
    });
    QTest::newRow("listComments") << "listComments" << seededOrder(longThread, threadCommentId);
}

void TestFeedRowCap::wholeListsPastTheCap()
{
    QFETCH(QString, read);
    QFETCH(QStringList, expected);

    FeedRepo repo(*m_reader->client);
    m_wire->clear();
    QStringList ids;
    if (read == QLatin1String("listComments")) {
        for (const Comment &comment : await(repo.listComments(m_thread)))
            ids << comment.id();
    } else if (read == QLatin1String("trashList")) {
        ids = idsOf(await(repo.trashList()));
    } else {
        ids = idsOf(await(repo.postsByUser(m_reader->userId)));
    }
    // Every row once, in order, across the pages.
    QCOMPARE(ids.size(), expected.size());
    QCOMPARE(ids, expected);

    // Page after page, each starting where the one before ended.
    const QList<RecordedRequest> &pages = m_wire->requests();
    QCOMPARE(pages.size(), int(std::ceil(double(expected.size()) / capRows)));
    for (qsizetype i = 0; i < pages.size(); ++i)
        QCOMPARE(offsetOf(pages[i]), i * capRows);
}

void TestFeedRowCap::failedPageFailsTheRead()
{
    FeedRepo repo(*m_reader->client);
    m_wire->cutRequestsTo([](const QByteArray &target) { return target.contains("offset=1000"); });
    const std::optional<Error> posts = failureOf(repo.postsByUser(m_reader->userId));
    const std::optional<Error> likes = failureOf(repo.fetchLikes(m_shown));
    m_wire->cutRequestsTo({});
    // A list or a count cut short is never handed on as if it were whole.
    QVERIFY(posts.has_value());
    QVERIFY(likes.has_value());
    QVERIFY(m_wire->cutCount() >= 2);
}

// No page size is assumed: whatever the backend's cap, the reads come back whole.
void TestFeedRowCap::pagesFollowAnyCap_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("postRequests");
    QTest::newRow("one row per answer") << 1 << 23;
    QTest::newRow("seven") << 7 << 4;
    QTest::newRow("more than the rows") << 50 << 1;
    QTest::newRow("no cap") << 0 << 1;
}

void TestFeedRowCap::pagesFollowAnyCap()
{
    QFETCH(int, cap);
    QFETCH(int, postRequests);

    TestServer server(cappedAt(cap));
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    WireRecorder wire(server.baseUrl());
    SignedInClient eva(server, wire.baseUrl(), QStringLiteral("eva@example.com"));
    const QJsonObject olle = server.signIn(QStringLiteral("olle@example.com"));
    const QString olleId
        = olle.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();

    QJsonArray posts, evasLikes, ollesLikes;
    QStringList ids;
    for (int i = 0; i < 23; ++i) {
        ids << QStringLiteral("e%1").arg(i);
        posts.append(postRow(ids.last(), eva.userId, createdAt(i)));
        if (i % 2 == 0)
            evasLikes.append(QJsonObject{{"post_id", ids.last()}, {"user_id", eva.userId}});
        ollesLikes.append(QJsonObject{{"post_id", ids.last()}, {"user_id", olleId}});
    }
    QVERIFY(insertRows(server, eva.token, QStringLiteral("posts"), posts));
    QVERIFY(insertRows(server, eva.token, QStringLiteral("post_likes"), evasLikes));
    QVERIFY(insertRows(server, olle.value(QStringLiteral("access_token")).toString(),
        QStringLiteral("post_likes"), ollesLikes));

    FeedRepo repo(*eva.client);
    wire.clear();
    const QStringList mine = idsOf(await(repo.postsByUser(eva.userId)));
    QCOMPARE(QSet<QString>(mine.cbegin(), mine.cend()), QSet<QString>(ids.cbegin(), ids.cend()));
    QCOMPARE(mine.size(), ids.size());
    QCOMPARE(wire.requests().size(), postRequests);

    const LikeData likes = await(repo.fetchLikes(ids));
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(likes.count(ids[i]), i % 2 == 0 ? 2 : 1);
        QCOMPARE(likes.isLiked(ids[i]), i % 2 == 0);
    }
}

QTEST_GUILESS_MAIN(TestFeedRowCap)
#include "test_feed_row_cap.moc"
