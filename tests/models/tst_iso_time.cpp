/*
 * Drives parseIsoDateTime through one table of accepted texts and one of rejected texts.
 * initTestCase sets TZ and calls tzset before any row runs, so texts with no zone resolve against
 * a fixed local zone. Every accepted text must come back as a UTC QDateTime equal to the expected
 * instant, with the same milliseconds. Every rejected text must give an empty optional.
 */
#include "models/iso_time.h"

#include <QTest>
#include <time.h>

using namespace lykoro;

// QtTest runs initTestCase first, then runs parses and rejects once for each row of their _data
// tables.
class TestIsoTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void parses_data();
    void parses();
    void rejects_data();
    void rejects();
};

// Builds the expected instant directly in UTC, so the expectations never depend on the machine's
// zone.
static QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

void TestIsoTime::initTestCase()
{
    // Texts without a zone are local time; fix the machine's zone so their instants are known.
    qputenv("TZ", "Europe/Stockholm");
    // tzset makes the C runtime read the new TZ value; without it, the zone in effect at start
    // could still apply.
    tzset();
}

void TestIsoTime::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("backend microseconds")
        << "2025-05-01T12:34:56.789012+00:00" << utc(2025, 5, 1, 12, 34, 56, 789);
    QTest::newRow("nanoseconds, Z")
        << "2025-05-01T12:34:56.789012345Z" << utc(2025, 5, 1, 12, 34, 56, 789);
    QTest::newRow("milliseconds") << "2025-05-01T12:34:56.007Z" << utc(2025, 5, 1, 12, 34, 56, 7);
    QTest::newRow("one fraction digit")
        << "2025-05-01T12:34:56.5Z" << utc(2025, 5, 1, 12, 34, 56, 500);
    QTest::newRow("comma fraction")
        << "2025-05-01T12:34:56,25Z" << utc(2025, 5, 1, 12, 34, 56, 250);
    // Of the six fraction digits 999999, only the first three are kept, giving 999 ms; rounding
    // would carry into second 57.
    QTest::newRow("fraction is cut, not rounded")
        << "2025-05-01T12:34:56.999999Z" << utc(2025, 5, 1, 12, 34, 56, 999);
    QTest::newRow("no fraction") << "2025-05-01T12:34:56Z" << utc(2025, 5, 1, 12, 34, 56);
    QTest::newRow("no seconds") << "2024-05-01T10:00Z" << utc(2024, 5, 1, 10, 0);
    QTest::newRow("lower-case z and t") << "2024-05-01t10:00:00z" << utc(2024, 5, 1, 10, 0);
    QTest::newRow("space separator") << "2024-05-01 10:00:00+00:00" << utc(2024, 5, 1, 10, 0);
    QTest::newRow("offset +02:00") << "2024-05-01T10:00:00+02:00" << utc(2024, 5, 1, 8, 0);
    // -0530 is five and a half hours behind UTC, so 10:00 there is 15:30 UTC.
    QTest::newRow("offset -0530") << "2024-05-01T10:00:00-0530" << utc(2024, 5, 1, 15, 30);
    QTest::newRow("offset +02") << "2024-05-01T10:00:00+02" << utc(2024, 5, 1, 8, 0);
    // 23:30 at -01:00 is 00:30 UTC the next day, which carries into 2025. The next row goes back
    // across the leap day, 29 February 2024.
    QTest::newRow("offset crosses the year")
        << "2024-12-31T23:30:00-01:00" << utc(2025, 1, 1, 0, 30);
    QTest::newRow("offset crosses back a day")
        << "2024-03-01T00:15:00+01:00" << utc(2024, 2, 29, 23, 15);
    QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << utc(2024, 2, 29, 0, 0);
    // Local time of the machine (Europe/Stockholm here): CET in winter, CEST in summer.
    QTest::newRow("no zone, winter") << "2024-01-05T10:00:00" << utc(2024, 1, 5, 9, 0);
    QTest::newRow("no zone, summer") << "2024-05-01T10:00:00.250" << utc(2024, 5, 1, 8, 0, 0, 250);
    // A date alone means local midnight. On 1 July, Stockholm is on CEST, UTC+2, so the instant is
    // 22:00 UTC on 30 June.
    QTest::newRow("date only") << "2024-07-01" << utc(2024, 6, 30, 22, 0);
}

void TestIsoTime::parses()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> parsed = parseIsoDateTime(text);
    QVERIFY(parsed.has_value());
    // The spec is checked on its own because QDateTime equality compares instants: a local time
    // for the same instant would pass the next QCOMPARE.
    QCOMPARE(parsed->timeSpec(), Qt::UTC);
    QCOMPARE(*parsed, expected);
    QCOMPARE(parsed->time().msec(), expected.time().msec());
}

void TestIsoTime::rejects_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("no date at all") << "igår";
    QTest::newRow("null text") << "null";
    QTest::newRow("number") << "1714550400";
    QTest::newRow("month 13") << "2024-13-01T00:00:00Z";
    QTest::newRow("30 February") << "2024-02-30T00:00:00Z";
    QTest::newRow("29 February, no leap year") << "2023-02-29";
    QTest::newRow("year 0") << "0000-01-01T00:00:00Z";
    QTest::newRow("hour 25") << "2024-05-01T25:00:00Z";
    QTest::newRow("hour 24") << "2024-05-01T24:00:00Z";
    QTest::newRow("minute 60") << "2024-05-01T10:60:00Z";
    QTest::newRow("second 61") << "2024-05-01T10:00:61Z";
    QTest::newRow("offset hour 24") << "2024-05-01T10:00:00+24:00";
    QTest::newRow("offset minute 60") << "2024-05-01T10:00:00+02:60";
    QTest::newRow("offset of three digits") << "2024-05-01T10:00:00+020";
    QTest::newRow("separator without time") << "2024-05-01T";
    QTest::newRow("hour only") << "2024-05-01T10";
    QTest::newRow("dot without fraction") << "2024-05-01T10:00:00.Z";
    QTest::newRow("two-digit year") << "24-05-01T10:00:00Z";
    QTest::newRow("leading blank") << " 2024-05-01T10:00:00Z";
    QTest::newRow("trailing text") << "2024-05-01T10:00:00Z igår";
    QTest::newRow("zone on a date alone") << "2024-05-01Z";
    // Fullwidth digits are refused, so only ASCII 0–9 count as digits.
    QTest::newRow("non-ASCII digits") << "２０２４-05-01T10:00:00Z";
}

void TestIsoTime::rejects()
{
    QFETCH(QString, text);
    const std::optional<QDateTime> parsed = parseIsoDateTime(text);
    // On an unexpected success, the message shows the parsed instant with milliseconds.
    // qPrintable's buffer lives until the end of the full expression.
    QVERIFY2(
        !parsed.has_value(), qPrintable(parsed ? parsed->toString(Qt::ISODateWithMs) : QString()));
}

// Starts only a core application, since parsing needs no GUI.
QTEST_GUILESS_MAIN(TestIsoTime)
#include "tst_iso_time.moc"
