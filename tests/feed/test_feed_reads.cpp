/*
 * Exercises FeedRepo's reads and its FeedStream live feed against running TestServer instances,
 * checking both what comes back and, through a WireRecorder, the exact request each read puts on
 * the wire. initTestCase seeds m_server once with visible and trashed posts, comments and likes
 * from several users, and the tests read that shared set. The two live-feed tests that add posts
 * remove them again, so later tests still see the same four visible posts. m_longServer starts
 * empty: liveFeedDropsOldestOfFull fills it and feedLimitAndUnlimitedUserList builds on those
 * rows, so those two must run in their declared order. Tests that need a blank, unreachable or
 * anonymous backend make their own server or client.
 */
#include "feed_repo.h"
#include "feed_stream.h"
#include "feed_test_support.h"
#include "wire_recorder.h"

#include <QSignalSpy>
#include <QtTest>

using namespace lykoro;
using namespace lykoro::test;

using QueryItems = QList<QPair<QString, QString>>;
// Registers the list of query pairs with the meta-type system so QTest::addColumn<QueryItems> and
// QFETCH can carry it through data rows.
Q_DECLARE_METATYPE(QueryItems)

namespace {

// The order value expected on every feed read: newest created_at first, with rows whose created_at
// is null after all dated ones.
const QString newestFirst = QStringLiteral("created_at.desc.nullslast");

// Builds an ISO 8601 UTC instant on day d of one month; the day is zero-padded to two digits (4
// becomes "04") so the string stays a valid timestamp and days compare in order.
QJsonValue day(int d)
{
    return QStringLiteral("2025-01-%1T10:00:00Z").arg(d, 2, 10, QLatin1Char('0'));
}

// The instant of post number i of a long feed: one minute apart, later numbers newer.
QJsonValue minute(int i)
{
    // 60LL makes the seconds offset a 64-bit product; minute(1000) lies 60 000 seconds after the
    // start, later than minute(299) and minute(500).
    return QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC)
        .addSecs(60LL * i)
        .toString(Qt::ISODate);
}

} // namespace

// The reads of the repository against the real server. One server holds a small hand-made set
// of posts, comments and likes; another one a long feed.
class TestFeedReads : public QObject {
    Q_OBJECT

private:
    // Holds the hand-made set seeded by initTestCase.
    TestServer m_server;
    // Proxy in front of m_server; m_anna and m_bert talk to it, so each test can clear it and
    // count or inspect the requests its read sent.
    std::unique_ptr<WireRecorder> m_wire;
    std::unique_ptr<SignedInClient> m_anna;
    std::unique_ptr<SignedInClient> m_bert;

    TestServer m_longServer;
    // Created by liveFeedDropsOldestOfFull rather than initTestCase, and reused by
    // feedLimitAndUnlimitedUserList.
    std::unique_ptr<SignedInClient> m_long;

private slots:
    void initTestCase();

    void queries_data();
    void queries();
    void trashListWithoutUserSendsNothing();
    void listCommentsNewestFirst();
    void fetchLikesCounts();
    void fetchLikesWithoutUser();
    void fetchCommentCountsCounts();
    void countsCoverTheAskedPosts_data();
    void countsCoverTheAskedPosts();
    void countsOfEmptyTables();

    void liveFeedFollowsChanges();
    void liveFeedFollowsTrashAndRestore();
    void liveFeedFailsWhenFirstReadFails();

    // These two share m_longServer and m_long; the second relies on the 301 posts left by the
    // first.
    void liveFeedDropsOldestOfFull();
    void feedLimitAndUnlimitedUserList();
};

void TestFeedReads::initTestCase()
{
    // Both servers must be up before any client signs in.
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
    QVERIFY2(m_longServer.isRunning(), qPrintable(m_longServer.errorText()));
    m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
    m_anna = std::make_unique<SignedInClient>(
        m_server, m_wire->baseUrl(), QStringLiteral("anna@example.com"));
    m_bert = std::make_unique<SignedInClient>(
        m_server, m_wire->baseUrl(), QStringLiteral("bert@example.com"));
    // Later filters and likedByMe checks use these ids, so an empty one stops the setup here.
    QVERIFY(!m_anna->userId.isEmpty());
    QVERIFY(!m_bert->userId.isEmpty());

    const QString anna = m_anna->userId;
    const QString bert = m_bert->userId;
    const QJsonValue none = QJsonValue::Null;
    // Visible: p6 (3rd), p2 (2nd), p1 (1st), p3 (no time). p2 has a latitude only, p3 a
    // longitude only. In the trash: Anna's p7 (6th), p4 (4th), p8 (no time); Bert's p5.
    // Posts and comments carry times of their own, which only the service role may give.
    QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
        {postRow("p1", anna, day(1), false, 59.3, 18.1),
            postRow("p3", anna, none, false, none, 18.0),
            postRow("p4", anna, day(4), true, 60.0, 17.0), postRow("p7", anna, day(6), true),
            postRow("p8", anna, none, true)}));
    QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
        {postRow("p2", bert, day(2), false, 57.6, none), postRow("p5", bert, day(5), true),
            postRow("p6", bert, day(3), false, 58.0, 16.0)}));

    // Comment rows get a fixed username and a body of "hej " plus the id, which
    // listCommentsNewestFirst checks on c2.
    auto comment
        = [](const QString &id, const QString &post, const QString &user, const QJsonValue &at) {
              QJsonObject row;
              row.insert(QStringLiteral("id"), id);
              row.insert(QStringLiteral("post_id"), post);
              row.insert(QStringLiteral("user_id"), user);
              row.insert(QStringLiteral("username"), QStringLiteral("x"));
              row.insert(QStringLiteral("body"), QString(QStringLiteral("hej ") + id));
              row.insert(QStringLiteral("created_at"), at);
              return row;
          };
    QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("comments"),
        {comment("c1", "p1", anna, day(1)), comment("c3", "p1", anna, none),
            comment("c4", "p2", anna, day(2))}));
    // c2 is written with m_bert's own token, so it belongs to m_bert; listCommentsNewestFirst
    // expects its userId to be m_bert's.
    QVERIFY(insertRows(
        m_server, m_bert->token, QStringLiteral("comments"), {comment("c2", "p1", bert, day(3))}));

    auto like = [](const QString &post, const QString &user) {
        return QJsonObject{{"post_id", post}, {"user_id", user}};
    };
    // Each like is inserted with its liker's own token. Totals: p1 has three likes (m_anna, m_bert
    // and a third user), p2 and p6 one each, p3 none.
    QVERIFY(insertRows(m_server, m_anna->token, QStringLiteral("post_likes"), {like("p1", anna)}));
    QVERIFY(insertRows(m_server, m_bert->token, QStringLiteral("post_likes"),
        {like("p1", bert), like("p2", bert), like("p6", bert)}));
    // The third user has no client; it exists only so p1 carries a like that neither reader owns,
    // making a count differ from the likedByMe set.
    const QJsonObject carl = m_server.signIn(QStringLiteral("carl@example.com"));
    // The user id comes from the user.id field of the sign-in answer.
    const QString carlId
        = carl.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    QVERIFY(insertRows(m_server, carl.value(QStringLiteral("access_token")).toString(),
        QStringLiteral("post_likes"), {like("p1", carlId)}));
}

// Each row names a FeedRepo read, its user argument, the ids it must return in order, and the
// query items it must send in order. Values may hold {anna} or {bert}, which queries() swaps for
// the signed-in ids.
void TestFeedReads::queries_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QueryItems>("query");

    const QPair<QString, QString> all{"select", "*"};
    const QPair<QString, QString> visible{"trashed", "eq.false"};
    const QPair<QString, QString> order{"order", newestFirst};
    // recentPosts and withLocation are capped at 300 rows; postsByUser and trashList carry no
    // limit.
    const QPair<QString, QString> limit{"limit", "300"};
    // Reads without a limit are paged, so their order ends with the key.
    const QPair<QString, QString> paged{"order", newestFirst + ",id.asc.nullslast"};

    // p6 (3rd), p2 (2nd) and p1 (1st) by time, then the undated p3; the trashed p4, p5, p7 and p8
    // are left out.
    QTest::newRow("recentPosts") << "recentPosts" << QString()
                                 << QStringList{"p6", "p2", "p1", "p3"}
                                 << QueryItems{all, visible, order, limit};
    // Only latitude is filtered: p2, with a latitude and no longitude, is kept, while p3, with
    // only a longitude, is dropped.
    QTest::newRow("withLocation: latitude decides")
        << "withLocation" << QString() << QStringList{"p6", "p2", "p1"}
        << QueryItems{all, visible, {"latitude", "not.is.null"}, order, limit};
    QTest::newRow("postsByUser anna") << "postsByUser"
                                      << "anna" << QStringList{"p1", "p3"}
                                      << QueryItems{all, {"user_id", "eq.{anna}"}, visible, paged};
    QTest::newRow("postsByUser bert") << "postsByUser"
                                      << "bert" << QStringList{"p6", "p2"}
                                      << QueryItems{all, {"user_id", "eq.{bert}"}, visible, paged};
    // "nobody" is no user id, so it is sent unchanged and matches no rows.
    QTest::newRow("postsByUser nobody")
        << "postsByUser"
        << "nobody" << QStringList{} << QueryItems{all, {"user_id", "eq.nobody"}, visible, paged};
    // trashList takes no argument; it uses the signed-in user, so m_bert's trashed p5 is absent,
    // and the undated p8 comes after p7 (6th) and p4 (4th).
    QTest::newRow("trashList") << "trashList" << QString() << QStringList{"p7", "p4", "p8"}
                               << QueryItems{
                                      all, {"user_id", "eq.{anna}"}, {"trashed", "eq.true"}, paged};
}

void TestFeedReads::queries()
{
    QFETCH(QString, operation);
    QFETCH(QString, argument);
    QFETCH(QStringList, expected);
    QFETCH(QueryItems, query);

    // Takes the string by value so replace() can change its own copy.
    auto resolve = [this](QString text) {
        return text.replace(QStringLiteral("{anna}"), m_anna->userId)
            .replace(QStringLiteral("{bert}"), m_bert->userId);
    };
    // Maps "anna" and "bert" to real ids; any other argument passes through as it is.
    const QString userArgument = argument == QLatin1String("anna") ? m_anna->userId
        : argument == QLatin1String("bert")                        ? m_bert->userId
                                                                   : argument;

    // Built on m_anna's client, so trashList lists m_anna's trash.
    FeedRepo repo(*m_anna->client);
    // Clearing first leaves only this read's requests in the recorder.
    m_wire->clear();
    QList<Post> posts;
    if (operation == QLatin1String("recentPosts"))
        posts = await(repo.recentPosts());
    else if (operation == QLatin1String("withLocation"))
        posts = await(repo.withLocation());
    else if (operation == QLatin1String("postsByUser"))
        posts = await(repo.postsByUser(userArgument));
    else if (operation == QLatin1String("trashList"))
        posts = await(repo.trashList());
    QCOMPARE(idsOf(posts), expected);

    // One request, with exactly these filters, order and limit.
    QCOMPARE(m_wire->requests().size(), 1);
    const RecordedRequest &request = m_wire->requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path(), QByteArray("/rest/v1/posts"));
    QueryItems wanted;
    // Placeholders are resolved on the expected side only; the recorded target already holds real
    // ids.
    for (const auto &[key, value] : query)
        wanted.append({key, resolve(value)});
    // queryItems keeps the target's order, so a read that sends the same items in another order
    // fails here.
    QCOMPARE(queryItems(request.target), wanted);
}

void TestFeedReads::trashListWithoutUserSendsNothing()
{
    QTemporaryDir store;
    // This client from makeClient with the publishable key is not signed in; its storage sits in a
    // temporary directory removed when the test returns.
    auto client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), store.path());
    FeedRepo repo(*client);
    m_wire->clear();
    // With no user, trashList resolves to an empty list and sends no request at all.
    QCOMPARE(await(repo.trashList()), QList<Post>());
    QCOMPARE(m_wire->requests().size(), 0);

    // The same repository asks once its client is signed in (a minute later: one code a minute).
    m_server.advanceClock(61);
    // Signing in after the repository is built is enough: the same FeedRepo then sends one posts
    // read and gets m_anna's trash.
    signInClient(*client, m_server, QStringLiteral("anna@example.com"));
    m_wire->clear();
    QCOMPARE(idsOf(await(repo.trashList())), (QStringList{"p7", "p4", "p8"}));
    QCOMPARE(m_wire->requestsTo(QStringLiteral("/rest/v1/posts")).size(), 1);
}

void TestFeedReads::listCommentsNewestFirst()
{
    FeedRepo repo(*m_anna->client);
    m_wire->clear();
    const QList<Comment> comments = await(repo.listComments(QStringLiteral("p1")));
    QStringList ids;
    for (const Comment &comment : comments)
        ids << comment.id();
    // c2 (3rd) comes before c1 (1st), then the undated c3.
    QCOMPARE(ids, (QStringList{"c2", "c1", "c3"}));
    QCOMPARE(comments.first().body(), QStringLiteral("hej c2"));
    QCOMPARE(comments.first().userId(), m_bert->userId);

    QCOMPARE(m_wire->requests().size(), 1);
    QCOMPARE(m_wire->requests().first().path(), QByteArray("/rest/v1/comments"));
    // No limit is sent, and the order ends with id as the tiebreak, as in the paged post reads.
    QCOMPARE(queryItems(m_wire->requests().first().target),
        (QueryItems{
            {"select", "*"}, {"post_id", "eq.p1"}, {"order", newestFirst + ",id.asc.nullslast"}}));
    // p6 has no comments, so the list comes back empty rather than failing.
    QCOMPARE(await(repo.listComments(QStringLiteral("p6"))), QList<Comment>());
}

void TestFeedReads::fetchLikesCounts()
{
    // Three likes of p1, one of them Anna's; one of p2 and one of p6, by Bert.
    const QStringList shown{"p6", "p2", "p1", "p3"};
    m_wire->clear();
    const LikeData anna = await(FeedRepo(*m_anna->client).fetchLikes(shown));
    // p3 has no likes and is absent from the hash rather than mapped to zero.
    QCOMPARE(anna.counts(), (QHash<QString, int>{{"p1", 3}, {"p2", 1}, {"p6", 1}}));
    QCOMPARE(anna.likedByMe(), (QSet<QString>{"p1"}));
    QCOMPARE(m_wire->requests().size(), 1);
    QCOMPARE(m_wire->requests().first().path(), QByteArray("/rest/v1/post_likes"));
    QCOMPARE(queryItems(m_wire->requests().first().target),
        (QueryItems{{"select", "post_id,user_id"}, {"post_id", "in.(p6,p2,p1,p3)"},
            {"order", "post_id.asc.nullslast,user_id.asc.nullslast"}}));
    // The read also asks the backend for an exact row count in the Prefer header.
    QVERIFY(m_wire->requests().first().header("prefer").contains("count=exact"));

    // m_bert sees the same rows: the counts are equal, but likedByMe follows the reader.
    const LikeData bert = await(FeedRepo(*m_bert->client).fetchLikes(shown));
    QCOMPARE(bert.counts(), anna.counts());
    QCOMPARE(bert.likedByMe(), (QSet<QString>{"p1", "p2", "p6"}));
}

void TestFeedReads::fetchLikesWithoutUser()
{
    QTemporaryDir store;
    auto client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), store.path());
    m_wire->clear();
    const LikeData likes = await(FeedRepo(*client).fetchLikes({"p1", "p2"}));
    // The request is sent; the backend shows the anonymous role no rows.
    QCOMPARE(m_wire->requests().size(), 1);
    QVERIFY(likes.likedByMe().isEmpty());
}

void TestFeedReads::fetchCommentCountsCounts()
{
    m_wire->clear();
    const QHash<QString, int> counts
        = await(FeedRepo(*m_bert->client).fetchCommentCounts({"p6", "p2", "p1", "p3"}));
    // p1 has c1, c2 and c3, and p2 has c4; p6 and p3 have none and are absent.
    QCOMPARE(counts, (QHash<QString, int>{{"p1", 3}, {"p2", 1}}));
    QCOMPARE(m_wire->requests().size(), 1);
    QCOMPARE(m_wire->requests().first().path(), QByteArray("/rest/v1/comments"));
    // Only post_id is selected, with id as the tiebreak in the order.
    QCOMPARE(queryItems(m_wire->requests().first().target),
        (QueryItems{{"select", "post_id"}, {"post_id", "in.(p6,p2,p1,p3)"},
            {"order", "post_id.asc.nullslast,id.asc.nullslast"}}));
}

using Counts = QHash<QString, int>;

void TestFeedReads::countsCoverTheAskedPosts_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<Counts>("likes");
    QTest::addColumn<Counts>("comments");
    QTest::addColumn<QString>("sentList"); // the in.(…) of each read; empty: nothing sent

    // With no ids, both reads resolve to empty hashes without touching the network.
    QTest::newRow("none asked: nothing sent") << QStringList{} << Counts{} << Counts{} << QString();
    QTest::newRow("one post") << QStringList{"p2"} << Counts{{"p2", 1}} << Counts{{"p2", 1}}
                              << "in.(p2)";
    // Asking for p6 and p3 must not count p1's rows: p6 has its one like, and neither post has
    // comments.
    QTest::newRow("other posts' rows are not counted")
        << QStringList{"p6", "p3"} << Counts{{"p6", 1}} << Counts{} << "in.(p6,p3)";
    // The empty id and the repeated p1 are removed before sending, keeping first-seen order; the
    // counts match those of asking for p1 and p2.
    QTest::newRow("repeats and empty ids dropped")
        << QStringList{"p1", "", "p1", "p2"} << Counts{{"p1", 3}, {"p2", 1}}
        << Counts{{"p1", 3}, {"p2", 1}} << "in.(p1,p2)";
    // Ids that match nothing give empty hashes; the id holding a comma and the word null are sent
    // inside double quotes.
    QTest::newRow("unknown and odd ids") << QStringList{"nope", "a,b", "null"} << Counts{}
                                         << Counts{} << "in.(nope,\"a,b\",\"null\")";
}

void TestFeedReads::countsCoverTheAskedPosts()
{
    QFETCH(QStringList, ids);
    QFETCH(Counts, likes);
    QFETCH(Counts, comments);
    QFETCH(QString, sentList);

    FeedRepo repo(*m_anna->client);
    m_wire->clear();
    // Both reads run before the recorder is inspected.
    QCOMPARE(await(repo.fetchLikes(ids)).counts(), likes);
    QCOMPARE(await(repo.fetchCommentCounts(ids)), comments);
    const QList<RecordedRequest> sent = m_wire->requests();
    // Either both reads are sent or, for an empty list, neither is.
    QCOMPARE(sent.size(), sentList.isEmpty() ? 0 : 2);
    for (const RecordedRequest &request : sent) {
        const QueryItems items = queryItems(request.target);
        // Each of the two requests must carry exactly the expected in.(…) value.
        QVERIFY(items.contains(qMakePair(QStringLiteral("post_id"), sentList)));
    }
}

void TestFeedReads::countsOfEmptyTables()
{
    // A fresh server with no rows, reached directly without the recorder.
    TestServer empty;
    QVERIFY2(empty.isRunning(), qPrintable(empty.errorText()));
    SignedInClient dora(empty, empty.baseUrl(), QStringLiteral("dora@example.com"));
    FeedRepo repo(*dora.client);
    // Empty tables give empty results, not failures, for all four reads.
    const LikeData likes = await(repo.fetchLikes({"p1"}));
    QVERIFY(likes.counts().isEmpty());
    QVERIFY(likes.likedByMe().isEmpty());
    QVERIFY(await(repo.fetchCommentCounts({"p1"})).isEmpty());
    QVERIFY(await(repo.recentPosts()).isEmpty());
}

void TestFeedReads::liveFeedFollowsChanges()
{
    // Signs in directly against m_server, bypassing the recorder.
    SignedInClient vera(m_server, m_server.baseUrl(), QStringLiteral("vera@example.com"));
    FeedRepo repo(*vera.client);
    // The test owns the stream; destroying it ends the stream.
    std::unique_ptr<FeedStream> stream(repo.feedStream());
    QSignalSpy lists(stream.get(), &FeedStream::postsChanged);
    QSignalSpy failures(stream.get(), &FeedStream::failed);
    // Returns a "(none)" marker before any emission, so a timed-out comparison prints something
    // readable instead of reading an empty spy.
    auto latest = [&lists] {
        return lists.isEmpty() ? QStringList{"(none)"}
                               : idsOf(lists.last().first().value<QList<Post>>());
    };

    // The first emission is the initial read, which may take up to 20 seconds.
    QVERIFY(lists.wait(20000));
    QCOMPARE(
        idsOf(lists.first().first().value<QList<Post>>()), (QStringList{"p6", "p2", "p1", "p3"}));

    // A new post of Bert's, dated between p2 and p6, is put in its place.
    QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
        {postRow("p9", m_bert->userId, QStringLiteral("2025-01-02T12:00:00Z"))}));
    // The macro polls the event loop until the latest emitted list matches; p9 sorts after p6
    // (3rd) and before p2 (2nd).
    QTRY_COMPARE_WITH_TIMEOUT(latest(), (QStringList{"p6", "p9", "p2", "p1", "p3"}), 20000);

    // Moving it to the trash takes it out of the feed again.
    await(FeedRepo(*m_bert->client).moveToTrash(Post(Post::Fields{.id = "p9"})));
    QTRY_COMPARE_WITH_TIMEOUT(latest(), (QStringList{"p6", "p2", "p1", "p3"}), 20000);
    QCOMPARE(failures.size(), 0);

    // Deleting the stream cancels it; the feed of a new stream is unaffected.
    stream.reset();
    // p9 is deleted for good so the shared server again holds only the seeded posts that later
    // tests expect.
    await(FeedRepo(*m_bert->client).deleteForever(Post(Post::Fields{.id = "p9"})));
}

void TestFeedReads::liveFeedFollowsTrashAndRestore()
{
    // Anna's post, in the trash before the feed opens, dated between p2 and p6.
    const QString id = QStringLiteral("r1");
    // r1 is inserted already trashed with the service token so its time is kept; once visible, it
    // sorts between p6 and p2.
    QVERIFY(insertRows(m_server, m_server.serviceToken(), QStringLiteral("posts"),
        {postRow(id, m_anna->userId, QStringLiteral("2025-01-02T18:00:00Z"), true)}));
    const Post post(Post::Fields{.id = id});
    FeedRepo anna(*m_anna->client);

    // Vilma watches the feed through a recorder, to see that no read but the first is made.
    WireRecorder wire(m_server.baseUrl());
    SignedInClient vilma(m_server, wire.baseUrl(), QStringLiteral("vilma@example.com"));
    FeedRepo repo(*vilma.client);
    std::unique_ptr<FeedStream> stream(repo.feedStream());
    QSignalSpy lists(stream.get(), &FeedStream::postsChanged);
    QSignalSpy failures(stream.get(), &FeedStream::failed);
    auto latest = [&lists] {
        return lists.isEmpty() ? QStringList{"(none)"}
                               : idsOf(lists.last().first().value<QList<Post>>());
    };
    const QStringList without{"p6", "p2", "p1", "p3"};
    const QStringList with{"p6", "r1", "p2", "p1", "p3"};
    QVERIFY(lists.wait(20000));
    QCOMPARE(latest(), without);
    // The stream's own reads: the first, and the one after its channel is joined.
    auto reads = [&wire] { return wire.requestsTo(QStringLiteral("/rest/v1/posts")).size(); };
    // Waits for exactly two reads of the posts table before any change is made, so the final check
    // can tell any later read apart.
    QTRY_COMPARE_WITH_TIMEOUT(reads(), 2, 20000);

    // Restored, it comes back in its place; trashed, it leaves; restored again, it returns.
    await(anna.restore(post));
    QTRY_COMPARE_WITH_TIMEOUT(latest(), with, 20000);
    await(anna.moveToTrash(post));
    QTRY_COMPARE_WITH_TIMEOUT(latest(), without, 20000);
    await(anna.restore(post));
    QTRY_COMPARE_WITH_TIMEOUT(latest(), with, 20000);
    // Deleted for good, it leaves for good.
    await(anna.deleteForever(post));
    QTRY_COMPARE_WITH_TIMEOUT(latest(), without, 20000);

    // Every change came over the live feed: no read was made for any of them.
    QCOMPARE(reads(), 2);
    QCOMPARE(failures.size(), 0);
}

void TestFeedReads::liveFeedFailsWhenFirstReadFails()
{
    // A server that is gone: the first read fails and the stream ends without a list.
    TestServer gone;
    QVERIFY(gone.isRunning());
    // The client signs in while the server still runs; stopping it afterwards makes the stream's
    // first read fail.
    SignedInClient eva(gone, gone.baseUrl(), QStringLiteral("eva@example.com"));
    gone.stop();

    FeedRepo repo(*eva.client);
    std::unique_ptr<FeedStream> stream(repo.feedStream());
    QSignalSpy lists(stream.get(), &FeedStream::postsChanged);
    QSignalSpy failures(stream.get(), &FeedStream::failed);
    // The failed signal may take up to 40 seconds.
    QVERIFY(failures.wait(40000));
    // Ended: its channel is left and no read runs, so nothing but what is already queued could
    // still arrive. Let that through, then look.
    QVERIFY(!stream->isActive());
    bool drained = false;
    // A queued call with the stream as context runs only after events already posted to its
    // thread; once it has run, any late postsChanged would already be in the spy.
    QMetaObject::invokeMethod(
        stream.get(), [&drained] { drained = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(drained);
    QCOMPARE(lists.size(), 0);
    QCOMPARE(failures.size(), 1);
    const QVariant failure = failures.first().first();
    // The failure argument holds an Error, and its text must not be empty.
    QCOMPARE(failure.metaType(), QMetaType::fromType<Error>());
    QVERIFY(!static_cast<const Error *>(failure.constData())->text().isEmpty());
}

void TestFeedReads::liveFeedDropsOldestOfFull()
{
    // m_long is kept after this test for feedLimitAndUnlimitedUserList.
    m_long = std::make_unique<SignedInClient>(
        m_longServer, m_longServer.baseUrl(), QStringLiteral("lisa@example.com"));
    QJsonArray rows;
    // Ids f000 to f299 are zero-padded to three digits and placed at minute(i), so f299 is newest
    // and f000 oldest.
    for (int i = 0; i < 300; ++i)
        rows.append(postRow(
            QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), m_long->userId, minute(i)));
    QVERIFY(insertRows(m_longServer, m_longServer.serviceToken(), QStringLiteral("posts"), rows));

    FeedRepo repo(*m_long->client);
    std::unique_ptr<FeedStream> stream(repo.feedStream());
    QSignalSpy lists(stream.get(), &FeedStream::postsChanged);
    QVERIFY(lists.wait(20000));
    const QList<Post> first = lists.first().first().value<QList<Post>>();
    QCOMPARE(first.size(), 300);
    QCOMPARE(first.first().id(), QStringLiteral("f299"));
    QCOMPARE(first.last().id(), QStringLiteral("f000"));

    // "new" at minute(1000) is newer than every f post.
    QVERIFY(insertRows(m_longServer, m_longServer.serviceToken(), QStringLiteral("posts"),
        {postRow("new", m_long->userId, minute(1000))}));
    // Reads the first id of the last emitted list; the earlier wait ensures the spy is not empty.
    auto latestFirst = [&lists] { return lists.last().first().value<QList<Post>>().first().id(); };
    QTRY_COMPARE_WITH_TIMEOUT(latestFirst(), QStringLiteral("new"), 20000);
    const QList<Post> second = lists.last().first().value<QList<Post>>();
    // The list stays at 300 entries: new in front, f299 next, f001 last and f000 dropped.
    QCOMPARE(second.size(), 300);
    QCOMPARE(second.at(1).id(), QStringLiteral("f299"));
    QCOMPARE(second.last().id(), QStringLiteral("f001"));
    QVERIFY(!idsOf(second).contains(QStringLiteral("f000")));
}

void TestFeedReads::feedLimitAndUnlimitedUserList()
{
    // 301 posts from the test before, plus some without a time and one of another user.
    QVERIFY(m_long);
    QJsonArray rows;
    // u0 to u19 have no time.
    for (int i = 0; i < 20; ++i)
        rows.append(postRow(QStringLiteral("u%1").arg(i), m_long->userId, QJsonValue::Null));
    QVERIFY(insertRows(m_longServer, m_longServer.serviceToken(), QStringLiteral("posts"), rows));
    SignedInClient other(m_longServer, m_longServer.baseUrl(), QStringLiteral("olle@example.com"));
    // o1, at minute(500), belongs to another user and sorts between new and f299.
    QVERIFY(insertRows(m_longServer, m_longServer.serviceToken(), QStringLiteral("posts"),
        {postRow("o1", other.userId, minute(500))}));

    FeedRepo repo(*m_long->client);
    const QList<Post> recent = await(repo.recentPosts());
    // The 300-row limit keeps new, o1 and f299 down to f002 (2 + 298 = 300), so f001, f000 and
    // every undated post fall off.
    QCOMPARE(recent.size(), 300);
    QCOMPARE(recent.at(0).id(), QStringLiteral("new"));
    QCOMPARE(recent.at(1).id(), QStringLiteral("o1"));
    QCOMPARE(recent.at(2).id(), QStringLiteral("f299"));
    QCOMPARE(recent.last().id(), QStringLiteral("f002"));

    // postsByUser has no limit: new, the 300 f posts and the 20 undated ones make 321 in all, and
    // index 300 is f000, the oldest dated one.
    const QList<Post> mine = await(repo.postsByUser(m_long->userId));
    QCOMPARE(mine.size(), 321);
    QCOMPARE(mine.first().id(), QStringLiteral("new"));
    QCOMPARE(mine.at(300).id(), QStringLiteral("f000"));
    // Posts without a time come after every dated one.
    for (int i = 301; i < 321; ++i)
        QVERIFY2(mine.at(i).id().startsWith(QLatin1Char('u')), qPrintable(mine.at(i).id()));
    // Filtered by user, o1 does not appear.
    QVERIFY(!idsOf(mine).contains(QStringLiteral("o1")));
}

// Runs the tests with a non-GUI application object, whose event loop the QTRY waits and signal
// spies need.
QTEST_GUILESS_MAIN(TestFeedReads)
#include "test_feed_reads.moc"
