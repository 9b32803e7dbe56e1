/*
 * Checks how a live row list orders, filters and limits rows fed from the realtime change feed,
 * and checks that its timestamp reader agrees with the one post records use. Each applyChanges row
 * builds a LiveQueryShape and seeds a LiveRows with a read through reset(). It then passes parsed
 * RealtimeChange objects to apply() in order and compares the emitted ids and the result of each
 * apply() call. initTestCase pins the machine's zone first, because texts without an offset are
 * read as local time and the expected microseconds depend on that zone.
 */
#include "models/iso_time.h"
#include "models/post.h"
#include "realtime_rows.h"

#include <QJsonDocument>
#include <QtTest>
#include <algorithm>
#include <time.h>

using lykoro::LiveQueryShape;
using lykoro::LiveRows;
using lykoro::RealtimeChange;

namespace {

// Parses a JSON array literal. qFatal stops the whole run on a parse error or a non-array
// document, so a typo in test data cannot pass silently as an empty list.
QJsonArray array(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        qFatal("bad test JSON: %s", json);
    return doc.array();
}

QString ids(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &row : rows) {
        const QJsonValue id = row.toObject().value("id");
        out << (id.isString() ? id.toString() : QString::number(id.toDouble()));
    }
    return out.join(',');
}

} // namespace

class TestLiveRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Times without a zone are local time; fix the machine's zone so their instants are
        // known.
        qputenv("TZ", "Europe/Stockholm");
        // tzset makes the C library reread TZ after it is changed. The expected values below
        // assume +01:00 in winter and +02:00 in summer; for example, 1970-01-01T01:01:00 is 60
        // seconds after the epoch.
        tzset();
    }

    // Each case: rows read first, then changes (in the `data` form of the change feed),
    // then the ids of the emitted list in order.
    void applyChanges_data()
    {
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("filtered"); // eq filter trashed = false
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("changedFlags"); // apply() results, e.g. "10"

        // Three rows one day apart, all untrashed, so with descending order and no limit the read
        // alone emits c,b,a.
        const QByteArray three = R"([
            {"id":"a","created_at":"2025-05-01T10:00:00+00:00","trashed":false},
            {"id":"b","created_at":"2025-05-02T10:00:00+00:00","trashed":false},
            {"id":"c","created_at":"2025-05-03T10:00:00+00:00","trashed":false}])";

        QTest::newRow("read only: newest first")
            << three << QByteArray("[]") << 0 << true << false << "c,b,a"
            << "";
        QTest::newRow("read only: ascending")
            << three << QByteArray("[]") << 0 << false << false << "a,b,c"
            << "";
        QTest::newRow("insert newest goes first")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"INSERT","record":{"id":"d","created_at":"2025-05-04T10:00:00+00:00","trashed":false}}])")
            << 0 << true << false << "d,c,b,a"
            << "1";
        // With limit 3, d is stored and the oldest row a falls past the cut, giving d,c,b.
        QTest::newRow("insert into a full list drops the oldest")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"INSERT","record":{"id":"d","created_at":"2025-05-04T10:00:00+00:00","trashed":false}}])")
            << 3 << true << false << "d,c,b"
            << "1";
        // The result is 1 although the output is unchanged. z is kept in the stored set beyond the
        // limit (see limitCutsOnlyTheOutput), so apply() reports a change to the stored rows, not
        // only to the emitted list.
        QTest::newRow("insert of an older row into a full list stays out")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"INSERT","record":{"id":"z","created_at":"2024-01-01T00:00:00+00:00","trashed":false}}])")
            << 3 << true << false << "c,b,a"
            << "1";
        // An INSERT with a key already held replaces that row rather than adding a second one. a
        // moves to 05-05 and sorts ahead of c.
        QTest::newRow("insert of an existing key replaces it")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"INSERT","record":{"id":"a","created_at":"2025-05-05T10:00:00+00:00","trashed":false}}])")
            << 0 << true << false << "a,c,b"
            << "1";
        QTest::newRow("update replaces and re-sorts")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"UPDATE","record":{"id":"b","created_at":"2025-06-01T00:00:00+00:00","trashed":false},"old_record":{"id":"b"}}])")
            << 0 << true << false << "b,c,a"
            << "1";
        // e at 05-02 12:00 lands between c (05-03) and b (05-02 10:00).
        QTest::newRow("update of an unknown key adds it")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"UPDATE","record":{"id":"e","created_at":"2025-05-02T12:00:00+00:00","trashed":false}}])")
            << 0 << true << false << "c,e,b,a"
            << "1";
        // Replacing a row with an identical one returns 0.
        QTest::newRow("update with the same row changes nothing")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"UPDATE","record":{"id":"a","created_at":"2025-05-01T10:00:00+00:00","trashed":false}}])")
            << 0 << true << false << "c,b,a"
            << "0";
        // With the filter trashed = false, an update that sets trashed to true removes b, even
        // though b is already held.
        QTest::newRow("update out of the filter drops the row")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"UPDATE","record":{"id":"b","created_at":"2025-05-02T10:00:00+00:00","trashed":true}}])")
            << 0 << true << true << "c,a"
            << "1";
        // The same change for a key that is not held returns 0, because there is nothing to
        // remove.
        QTest::newRow("update out of the filter of an unknown row")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"UPDATE","record":{"id":"x","created_at":"2025-05-02T10:00:00+00:00","trashed":true}}])")
            << 0 << true << true << "c,b,a"
            << "0";
        QTest::newRow("insert outside the filter is ignored")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"INSERT","record":{"id":"x","created_at":"2026-01-01T00:00:00+00:00","trashed":true}}])")
            << 0 << true << true << "c,b,a"
            << "0";
        // A record without the filter column does not equal false, so a is dropped and the result
        // is 1.
        QTest::newRow("record without the filter column does not match")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"UPDATE","record":{"id":"a","created_at":"2025-05-01T10:00:00+00:00"}}])")
            << 0 << true << true << "c,b"
            << "1";
        // The first update drops b and the second brings it back to its old place, so each change
        // reports 1.
        QTest::newRow("restore from trash comes back")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"UPDATE","record":{"id":"b","created_at":"2025-05-02T10:00:00+00:00","trashed":true}},
                             {"table":"posts","type":"UPDATE","record":{"id":"b","created_at":"2025-05-02T10:00:00+00:00","trashed":false}}])")
            << 0 << true << true << "c,b,a"
            << "11";
        // With no filter the row keeps its place, yet the result is 1 because the stored row's
        // value changed even though the order did not.
        QTest::newRow("without a filter a trashed row stays")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"UPDATE","record":{"id":"b","created_at":"2025-05-02T10:00:00+00:00","trashed":true}}])")
            << 0 << true << false << "c,b,a"
            << "1";
        // A DELETE carries only old_record, so the key is read from there.
        QTest::newRow("delete by the old record's key")
            << three << QByteArray(R"([{"table":"posts","type":"DELETE","old_record":{"id":"b"}}])")
            << 0 << true << false << "c,a"
            << "1";
        QTest::newRow("delete of an unknown key")
            << three << QByteArray(R"([{"table":"posts","type":"DELETE","old_record":{"id":"q"}}])")
            << 0 << true << false << "c,b,a"
            << "0";
        QTest::newRow("delete without a key")
            << three << QByteArray(R"([{"table":"posts","type":"DELETE","old_record":{}}])") << 0
            << true << false << "c,b,a"
            << "0";
        // After the insert the stored set is d,c,b,a, with a hidden by limit 3. Deleting c lets a
        // back into the output: d,b,a.
        QTest::newRow("delete in a full list lets a kept row back in")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"INSERT","record":{"id":"d","created_at":"2025-05-04T10:00:00+00:00","trashed":false}},
                             {"table":"posts","type":"DELETE","old_record":{"id":"c"}}])")
            << 3 << true << false << "d,b,a"
            << "11";
        // A change for any table other than the shape's table leaves the rows alone and returns 0.
        QTest::newRow("change of another table is ignored")
            << three
            << QByteArray(
                   R"([{"table":"comments","type":"INSERT","record":{"id":"d","created_at":"2026-01-01T00:00:00+00:00"}}])")
            << 0 << true << false << "c,b,a"
            << "0";
        // A record without an id cannot be keyed, so it returns 0.
        QTest::newRow("insert without a key is ignored")
            << three
            << QByteArray(
                   R"([{"table":"posts","type":"INSERT","record":{"created_at":"2026-01-01T00:00:00+00:00"}}])")
            << 0 << true << false << "c,b,a"
            << "0";
        // Rows with a null or absent created_at sort after every timestamp in both directions, and
        // among themselves by key, so m comes before n.
        QTest::newRow("null and missing order values go last, descending") << QByteArray(
            R"([{"id":"n","created_at":null},{"id":"a","created_at":"2025-05-01T10:00:00+00:00"},
                             {"id":"m"},{"id":"b","created_at":"2025-05-02T10:00:00+00:00"}])")
                                                                           << QByteArray("[]") << 0
                                                                           << true << false
                                                                           << "b,a,m,n"
                                                                           << "";
        QTest::newRow("null and missing order values go last, ascending") << QByteArray(
            R"([{"id":"n","created_at":null},{"id":"a","created_at":"2025-05-01T10:00:00+00:00"},
                             {"id":"m"},{"id":"b","created_at":"2025-05-02T10:00:00+00:00"}])")
                                                                          << QByteArray("[]") << 0
                                                                          << false << false
                                                                          << "a,b,m,n"
                                                                          << "";
        // With limit 2, the null row n is the one cut when b arrives, because null values sort
        // last.
        QTest::newRow("limit cuts null rows first")
            << QByteArray(
                   R"([{"id":"n","created_at":null},{"id":"a","created_at":"2025-05-01T10:00:00+00:00"}])")
            << QByteArray(
                   R"([{"table":"posts","type":"INSERT","record":{"id":"b","created_at":"2025-05-02T10:00:00+00:00"}}])")
            << 2 << true << false << "b,a"
            << "1";
        // Equal times fall back to ascending key even in descending order, giving a,b,c.
        QTest::newRow("ties broken by key") << QByteArray(
            R"([{"id":"c","created_at":"2025-05-01T10:00:00+00:00"},{"id":"a","created_at":"2025-05-01T10:00:00+00:00"},
                             {"id":"b","created_at":"2025-05-01T10:00:00+00:00"}])")
                                            << QByteArray("[]") << 0 << true << false << "a,b,c"
                                            << "";
        // 12:00+02:00 and 10:00Z are the same instant, so they tie and the key puts a first.
        QTest::newRow("same instant in other offsets ties") << QByteArray(
            R"([{"id":"b","created_at":"2025-05-01T12:00:00+02:00"},{"id":"a","created_at":"2025-05-01T10:00:00Z"}])")
                                                            << QByteArray("[]") << 0 << true
                                                            << false << "a,b"
                                                            << "";
        // early is 09:00 UTC and late is 10:00 UTC. Comparing the texts would have put early
        // first.
        QTest::newRow("offsets compared as instants, not as text") << QByteArray(
            R"([{"id":"early","created_at":"2025-05-01T11:00:00+02:00"},{"id":"late","created_at":"2025-05-01T10:00:00+00:00"}])")
                                                                   << QByteArray("[]") << 0 << true
                                                                   << false << "late,early"
                                                                   << "";
        // Digits past microseconds are cut, so y (1.5 µs) reads as 1 µs and ties with x, with the
        // key breaking the tie. z is 10 µs and w is 0, giving z,x,y,w in descending order.
        QTest::newRow("microseconds order") << QByteArray(
            R"([{"id":"x","created_at":"2025-05-01T10:00:00.000001+00:00"},{"id":"y","created_at":"2025-05-01T10:00:00.0000015+00:00"},
                             {"id":"z","created_at":"2025-05-01T10:00:00.00001+00:00"},{"id":"w","created_at":"2025-05-01T10:00:00+00:00"}])")
                                            << QByteArray("[]") << 0 << true << false << "z,x,y,w"
                                            << "";
        // Lists and objects tie with null, so l, n and o follow a in key order.
        QTest::newRow("lists and objects have no order: last, like nulls") << QByteArray(
            R"([{"id":"o","created_at":{"t":1}},{"id":"l","created_at":[1]},{"id":"a","created_at":"2025-05-01T10:00:00+00:00"},
                             {"id":"n","created_at":null}])") << QByteArray("[]")
                                                                           << 0 << true << false
                                                                           << "a,l,n,o"
                                                                           << "";
        // Numerically 10 > 9 > -1. As text, "10" would sort below "9".
        QTest::newRow("numbers order numerically") << QByteArray(
            R"([{"id":"a","created_at":9},{"id":"b","created_at":10},{"id":"c","created_at":-1}])")
                                                   << QByteArray("[]") << 0 << true << false
                                                   << "b,a,c"
                                                   << "";
        // The second a (05-09) replaces the first, so only two rows remain and a precedes b
        // (05-05).
        QTest::newRow("duplicate keys in the read keep the last") << QByteArray(
            R"([{"id":"a","created_at":"2025-05-01T10:00:00+00:00"},{"id":"a","created_at":"2025-05-09T10:00:00+00:00"},
                             {"id":"b","created_at":"2025-05-05T10:00:00+00:00"}])")
                                                                  << QByteArray("[]") << 0 << true
                                                                  << false << "a,b"
                                                                  << "";
        // Key 1 and key "1" are separate rows. The numeric DELETE removes only the numeric one,
        // which leaves the text "1".
        QTest::newRow("numeric and text keys differ")
            << QByteArray(
                   R"([{"id":1,"created_at":"2025-05-01T10:00:00+00:00"},{"id":"1","created_at":"2025-05-02T10:00:00+00:00"}])")
            << QByteArray(R"([{"table":"posts","type":"DELETE","old_record":{"id":1}}])") << 0
            << true << false << "1"
            << "1";
    }
    void applyChanges()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QByteArray, changes);
        QFETCH(int, limit);
        QFETCH(bool, descending);
        QFETCH(bool, filtered);
        QFETCH(QString, expected);
        QFETCH(QString, changedFlags);

        // orderColumn is left unset here, and every expectation above orders by created_at.
        LiveQueryShape shape;
        shape.table = "posts";
        shape.limit = limit;
        shape.descending = descending;
        if (filtered) {
            shape.eqColumn = "trashed";
            // eqValue is the JSON value false, so a record whose trashed is true or absent does
            // not match.
            shape.eqValue = false;
        }
        LiveRows rows(shape);
        // reset() seeds the stored rows before any change, so each case starts from the same read.
        rows.reset(array(initial.constData()));
        QString flags;
        for (const QJsonValue &data : array(changes.constData())) {
            const auto change = RealtimeChange::fromData(data.toObject());
            // QVERIFY2 ends the row before *change is dereferenced, which keeps exactly one flag
            // per listed change.
            QVERIFY2(change, "test change must parse");
            // One character per change, in order, so "11" means both changes altered the stored
            // rows.
            flags += rows.apply(*change) ? '1' : '0';
        }
        QCOMPARE(ids(rows.rows()), expected);
        QCOMPARE(flags, changedFlags);
    }

    // The limit trims only what rows() emits, while size() still counts all three stored rows.
    // That is why a delete can let a hidden row back into the output.
    void limitCutsOnlyTheOutput()
    {
        LiveQueryShape shape;
        shape.table = "posts";
        shape.limit = 2;
        LiveRows rows(shape);
        rows.reset(
            array(R"([{"id":"a","created_at":"2025-01-01"},{"id":"b","created_at":"2025-01-02"},
                             {"id":"c","created_at":"2025-01-03"}])"));
        QCOMPARE(rows.rows().size(), 2);
        QCOMPARE(rows.size(), 3);
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("micros");

        // Expected values are microseconds since the epoch, so one second is 1000000.
        QTest::newRow("utc offset") << "1970-01-01T00:00:01+00:00" << true << qint64(1000000);
        QTest::newRow("Z") << "1970-01-01T00:00:01Z" << true << qint64(1000000);
        QTest::newRow("space separator") << "1970-01-01 00:00:01+00" << true << qint64(1000000);
        QTest::newRow("micro fraction")
            << "1970-01-01T00:00:00.123456+00:00" << true << qint64(123456);
        QTest::newRow("short fraction") << "1970-01-01T00:00:00.5Z" << true << qint64(500000);
        // Digits beyond six are dropped, not rounded: .123456789 gives 123456, not 123457.
        QTest::newRow("nano fraction cut")
            << "1970-01-01T00:00:00.123456789Z" << true << qint64(123456);
        QTest::newRow("positive offset") << "1970-01-01T02:00:00+02:00" << true << qint64(0);
        // 23:30 at -00:30 is 00:00 UTC, exactly the epoch.
        QTest::newRow("negative offset") << "1969-12-31T23:30:00-00:30" << true << qint64(0);
        QTest::newRow("compact offset") << "1970-01-01T01:00:00+0100" << true << qint64(0);
        QTest::newRow("no offset is local time (CET)")
            << "1970-01-01T01:01:00" << true << qint64(60000000);
        // Stockholm was at +01:00 in 1970, so local midnight of 2 January is 23:00 UTC on 1
        // January: 23 × 3600 s = 82800000000 µs.
        QTest::newRow("date only, local midnight") << "1970-01-02" << true << qint64(82800000000);
        QTest::newRow("no seconds") << "1970-01-01T00:01Z" << true << qint64(60000000);
        QTest::newRow("text") << "yesterday" << false << qint64(0);
        // Out-of-range fields, such as month 13, hour 25 or an offset of 25 hours, are rejected,
        // as is any text after the zone.
        QTest::newRow("bad month") << "2025-13-01T00:00:00Z" << false << qint64(0);
        QTest::newRow("bad hour") << "2025-01-01T25:00:00Z" << false << qint64(0);
        QTest::newRow("bad offset") << "2025-01-01T00:00:00+25:00" << false << qint64(0);
        QTest::newRow("trailing text") << "2025-01-01T00:00:00Zx" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
    }
    void timestamps()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, micros);
        // timestampMicros is static, so it is tested without a LiveRows instance.
        const auto result = LiveRows::timestampMicros(text);
        QCOMPARE(result.has_value(), valid);
        if (valid)
            QCOMPARE(*result, micros);
    }

    // The live list reads a time as the records do: the same instant, to the millisecond.
    void timesReadAsRecordsReadThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no zone, winter") << "2024-01-05T10:00:00";
        QTest::newRow("no zone, summer, microseconds") << "2024-05-01T10:00:00.123456";
        QTest::newRow("no zone, date only") << "2024-05-01";
        QTest::newRow("backend form") << "2025-05-01T12:34:56.789012+00:00";
        QTest::newRow("offset") << "2025-05-01T12:34:56-03:30";
        QTest::newRow("lower-case t, comma fraction") << "2025-05-01t12:34:56,5Z";
        QTest::newRow("not a time") << "soon";
        QTest::newRow("zone on a date alone") << "2024-05-01Z";
    }
    void timesReadAsRecordsReadThem()
    {
        QFETCH(QString, text);
        const std::optional<QDateTime> record = lykoro::parseIsoDateTime(text);
        const std::optional<qint64> live = LiveRows::timestampMicros(text);
        // Both readers must agree on which texts are times, so "soon" and "2024-05-01Z" must be
        // accepted by both or by neither.
        QCOMPARE(live.has_value(), record.has_value());
        if (record)
            QCOMPARE(*live / 1000, record->toMSecsSinceEpoch());
    }

    // Posts with and without a zone in their time: the live list puts them in the order of the
    // posts' own times, newest first.
    void liveOrderFollowsPostTimes()
    {
        // local has no offset and falls in summer time, while utc and early carry explicit
        // offsets.
        const QJsonArray read = array(
            R"([{"id":"local","user_id":"u","created_at":"2024-05-01T10:30:00"},
                {"id":"utc","user_id":"u","created_at":"2024-05-01T09:00:00+00:00"},
                {"id":"early","user_id":"u","created_at":"2024-05-01T08:45:00Z"}])");
        LiveQueryShape shape;
        shape.table = "posts";
        shape.orderColumn = "created_at";
        shape.descending = true;
        LiveRows rows(shape);
        rows.reset(read);

        QList<lykoro::Post> posts;
        for (const QJsonValue &row : read)
            posts.append(lykoro::Post::fromMap(row.toObject()));
        // The reference order comes from the posts' own createdAt values, sorted newest first.
        std::sort(posts.begin(), posts.end(), [](const lykoro::Post &a, const lykoro::Post &b) {
            return a.createdAt() > b.createdAt();
        });
        QStringList byPost;
        for (const lykoro::Post &post : std::as_const(posts))
            byPost << post.id();
        // 10:30 in Stockholm's summer is 08:30 UTC: the oldest of the three.
        QCOMPARE(byPost.join(','), QStringLiteral("utc,early,local"));
        // The live list must match that reference order exactly, including the row without a zone.
        QCOMPARE(ids(rows.rows()), byPost.join(','));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a core application with no GUI, and the moc include
// supplies their meta-object.
QTEST_GUILESS_MAIN(TestLiveRows)
#include "tst_live_rows.moc"
