/*
 * Table-driven QtTest cases for countLikeRows and countCommentRows, which read the raw bytes of a
 * backend answer and return per-post counts, and for likes also the set of posts liked by the
 * given user. The likes and comments slots fetch each row of their _data table and compare the
 * results with the expected values. The failures slot feeds every bad answer to both counters and
 * expects an Error whose text holds the expected message. largeAnswerThenSmallOne runs one big
 * answer and then small ones, to check that a result carries nothing over into the next.
 */
#include "error.h"
#include "feed_counts.h"

#include <QtTest>

using namespace lykoro;

using Counts = QHash<QString, int>;
using Ids = QSet<QString>;
// QTest::addColumn and QFETCH need these types registered as metatypes; Counts maps a post id to
// its count, and Ids holds the posts liked by me.
Q_DECLARE_METATYPE(Counts)
Q_DECLARE_METATYPE(Ids)

// Counting likes and comments straight from the bytes of the backend's answer.
class TestFeedCounts : public QObject {
    Q_OBJECT

private slots:
    void likes_data();
    void likes();
    void comments_data();
    void comments();
    void failures_data();
    void failures();
    void largeAnswerThenSmallOne();
};

void TestFeedCounts::likes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("me");
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<Ids>("mine");

    // Empty and whitespace-only bytes count as no rows rather than failing, unlike the unreadable
    // answers in failures_data.
    QTest::newRow("empty answer") << QByteArray() << "u1" << Counts{} << Ids{};
    QTest::newRow("blank answer") << QByteArray(" \r\n\t") << "u1" << Counts{} << Ids{};
    QTest::newRow("no rows") << QByteArray("[]") << "u1" << Counts{} << Ids{};
    QTest::newRow("three likes, one mine")
        << QByteArray(R"([{"post_id":"p1","user_id":"u1"},{"post_id":"p1","user_id":"u2"},)"
                      R"({"post_id":"p2","user_id":"u2"},{"post_id":"p1","user_id":"u3"}])")
        << "u1" << Counts{{"p1", 3}, {"p2", 1}} << Ids{"p1"};
    // A null `me` becomes std::nullopt in likes(), so no post is mine, not even the row whose
    // user_id is "" or "u1".
    QTest::newRow("nobody signed in")
        << QByteArray(R"([{"post_id":"p1","user_id":"u1"},{"post_id":"p2","user_id":""}])")
        << QString() << Counts{{"p1", 1}, {"p2", 1}} << Ids{};
    QTest::newRow("escaped and plain ids are one id")
        << QByteArray(
               R"([{"post_id":"p\u00e5","user_id":"u\u0031"},{"post_id":"på","user_id":"x"}])")
        << "u1" << Counts{{QString::fromUtf8("på"), 2}} << Ids{QString::fromUtf8("på")};
    // A user_id that is null, a number or missing still counts the like but never matches me;
    // extra columns, even nested ones, are skipped.
    QTest::newRow("other columns and odd user ids")
        << QByteArray(R"([{"user_id":null,"post_id":"p1","extra":[1,{"a":2}]},)"
                      R"({"post_id":"p1","user_id":7},{"post_id":"p2"}])")
        << "u1" << Counts{{"p1", 2}, {"p2", 1}} << Ids{};
    // A bare object, rather than a list, is read as a single row.
    QTest::newRow("one row as an object") << QByteArray(R"({"post_id":"p9","user_id":"u1"})")
                                          << "u1" << Counts{{"p9", 1}} << Ids{"p9"};
    // Ids are matched without folding case or trimming, so "U1" and "u1 " are not me.
    QTest::newRow("user id compared exactly")
        << QByteArray(R"([{"post_id":"p1","user_id":"U1"},{"post_id":"p2","user_id":"u1 "}])")
        << "u1" << Counts{{"p1", 1}, {"p2", 1}} << Ids{};
}

void TestFeedCounts::likes()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, me);
    QFETCH(Counts, counts);
    QFETCH(Ids, mine);
    const LikeData data
        = countLikeRows(json, me.isNull() ? std::nullopt : std::optional<QString>(me));
    QCOMPARE(data.counts(), counts);
    QCOMPARE(data.likedByMe(), mine);
}

void TestFeedCounts::comments_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Counts>("counts");

    QTest::newRow("none") << QByteArray("[]") << Counts{};
    QTest::newRow("per post") << QByteArray(
        R"([{"post_id":"a"},{"post_id":"b"},{"post_id":"a"},{"post_id":"a"}])")
                              << Counts{{"a", 3}, {"b", 1}};
    QTest::newRow("blanks around")
        << QByteArray("\n [ {\"post_id\" : \"a\"} ] \n") << Counts{{"a", 1}};
}

void TestFeedCounts::comments()
{
    QFETCH(QByteArray, json);
    QFETCH(Counts, counts);
    QCOMPARE(countCommentRows(json), counts);
}

void TestFeedCounts::failures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");

    const QString notText = QStringLiteral("column \"post_id\" must be text, found ");
    QTest::newRow("number id") << QByteArray(R"([{"post_id":"a"},{"post_id":5}])")
                               << notText + "number";
    QTest::newRow("null id") << QByteArray(R"([{"post_id":null}])") << notText + "null";
    QTest::newRow("list id") << QByteArray(R"([{"post_id":["a"]}])") << notText + "list";
    QTest::newRow("missing id") << QByteArray(R"([{"user_id":"u1"}])") << notText + "nothing";
    // A row that is not an object is reported as finding "nothing" for post_id, the same as a
    // missing key.
    QTest::newRow("row not an object")
        << QByteArray(R"([{"post_id":"a"},"a"])") << notText + "nothing";
    QTest::newRow("not json") << QByteArray("<html>502</html>") << "Unreadable answer";
    QTest::newRow("cut off") << QByteArray(R"([{"post_id":"a"},{"post_)") << "Unreadable answer";
    QTest::newRow("trailing text") << QByteArray(R"([{"post_id":"a"}] x)") << "Unreadable answer";
    QTest::newRow("a bare text") << QByteArray(R"("post_id")") << "Unreadable answer";
    QTest::newRow("broken utf-8") << QByteArray("[{\"post_id\":\"\xc3\x28\"}]")
                                  << "Unreadable answer";
    // Nesting 5000 levels deep must end in an Error, not a success.
    QTest::newRow("very deep") << QByteArray(5000, '[') + QByteArray(5000, ']')
                               << "Unreadable answer";
}

void TestFeedCounts::failures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    // Pass 0 uses the likes counter and pass 1 the comments counter, so each input must fail the
    // same way in both.
    for (int table = 0; table < 2; ++table) {
        try {
            if (table == 0)
                countLikeRows(json, QStringLiteral("u1"));
            else
                countCommentRows(json);
            QFAIL("no failure");
        } catch (const Error &error) {
            QVERIFY2(error.text().contains(message), qPrintable(error.text()));
            // Column errors must also name their table, "post_likes" or "comments", depending on
            // the counter that raised them.
            if (message.startsWith(QLatin1String("column")))
                QVERIFY(error.text().contains(table == 0 ? "post_likes" : "comments"));
        }
    }
}

void TestFeedCounts::largeAnswerThenSmallOne()
{
    // The buffers kept between reads must not leak one answer into the next.
    QByteArray large = "[";
    // With i % 50, ids post-0 to post-49 each appear 400 times, all by u1; adding "last" by u2
    // gives 51 counted posts, of which 50 are liked by me.
    for (int i = 0; i < 20000; ++i)
        large += QByteArray(R"({"post_id":"post-)") + QByteArray::number(i % 50)
            + R"(","user_id":"u1"},)";
    large += R"({"post_id":"last","user_id":"u2"}])";
    const LikeData big = countLikeRows(large, QStringLiteral("u1"));
    QCOMPARE(big.counts().size(), 51);
    QCOMPARE(big.count(QStringLiteral("post-7")), 400);
    QCOMPARE(big.likedByMe().size(), 50);

    const LikeData small
        = countLikeRows(R"([{"post_id":"a","user_id":"u2"}])", QStringLiteral("u1"));
    QCOMPARE(small.counts(), (Counts{{"a", 1}}));
    QVERIFY(small.likedByMe().isEmpty());
    // This also runs the comments counter right after the likes counter, to check that an empty
    // answer still gives empty counts.
    QCOMPARE(countCommentRows("[]"), Counts{});
    // The first result still holds its own copies of the ids.
    QVERIFY(big.likedByMe().contains(QStringLiteral("post-7")));
}

QTEST_GUILESS_MAIN(TestFeedCounts)
#include "test_feed_counts.moc"
