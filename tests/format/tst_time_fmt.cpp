#include "error.h"
#include "format/time_fmt.h"

#include <QTest>

using namespace lykoro;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

constexpr qint64 second = 1000;
constexpr qint64 minute = 60 * second;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;

} // namespace

class TestTimeFmt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void full_data();
    void full();
    void fullOfOtherZones();
    void ago_data();
    void ago();
    void agoWithSystemClock();
    void missingZone();
    void invalidInstant();
};

void TestTimeFmt::initTestCase()
{
    QVERIFY2(TimeFmt::sthlm().isValid(), "the time-zone database lacks Europe/Stockholm");
    QCOMPARE(TimeFmt::sthlm().id(), QByteArray("Europe/Stockholm"));
    // Looked up once and kept.
    QCOMPARE(&TimeFmt::sthlm(), &TimeFmt::sthlm());
}

void TestTimeFmt::full_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("expected");

    QTest::newRow("winter, CET") << utc(2024, 1, 5, 8, 7) << "5 jan 2024 · 09:07";
    QTest::newRow("summer, next day") << utc(2024, 7, 1, 22, 30) << "2 jul 2024 · 00:30";
    QTest::newRow("new year in Stockholm first")
        << utc(2024, 12, 31, 23, 0) << "1 jan 2025 · 00:00";
    QTest::newRow("padding of hour and minute") << utc(2024, 2, 3, 23, 5) << "4 feb 2024 · 00:05";
    QTest::newRow("seconds dropped, not rounded")
        << utc(2024, 8, 31, 9, 59, 59, 999) << "31 aug 2024 · 11:59";
    QTest::newRow("leap day") << utc(2024, 2, 29, 12, 0) << "29 feb 2024 · 13:00";
    // Spring forward: 31 March 2024 at 01:00 UTC the clocks go from 02:00 to 03:00.
    QTest::newRow("last CET minute") << utc(2024, 3, 31, 0, 59) << "31 mar 2024 · 01:59";
    QTest::newRow("first CEST minute") << utc(2024, 3, 31, 1, 0) << "31 mar 2024 · 03:00";
    // Fall back: 27 October 2024 at 01:00 UTC the clocks go from 03:00 to 02:00.
    QTest::newRow("CEST 02:30") << utc(2024, 10, 27, 0, 30) << "27 okt 2024 · 02:30";
    QTest::newRow("last CEST minute") << utc(2024, 10, 27, 0, 59) << "27 okt 2024 · 02:59";
    QTest::newRow("first CET minute") << utc(2024, 10, 27, 1, 0) << "27 okt 2024 · 02:00";
    QTest::newRow("CET 02:30 again") << utc(2024, 10, 27, 1, 30) << "27 okt 2024 · 02:30";
    QTest::newRow("after fall back") << utc(2024, 10, 27, 2, 0) << "27 okt 2024 · 03:00";
    // Every month's abbreviation, on the 15th at 12:00 UTC.
    const char *expected[12] = {"15 jan 2023 · 13:00", "15 feb 2023 · 13:00", "15 mar 2023 · 13:00",
        "15 apr 2023 · 14:00", "15 maj 2023 · 14:00", "15 jun 2023 · 14:00", "15 jul 2023 · 14:00",
        "15 aug 2023 · 14:00", "15 sep 2023 · 14:00", "15 okt 2023 · 14:00", "15 nov 2023 · 13:00",
        "15 dec 2023 · 13:00"};
    for (int m = 1; m <= 12; ++m)
        QTest::addRow("month %d", m)
            << utc(2023, m, 15, 12, 0) << QString::fromUtf8(expected[m - 1]);
    QTest::newRow("before 1970") << utc(1969, 7, 20, 20, 17) << "20 jul 1969 · 21:17";
}

void TestTimeFmt::full()
{
    QFETCH(QDateTime, instant);
    QFETCH(QString, expected);
    QCOMPARE(TimeFmt::full(instant), expected);
}

void TestTimeFmt::fullOfOtherZones()
{
    // The same instant given with another zone or offset is written the same way.
    const QDateTime instant = utc(2024, 7, 1, 22, 30);
    const QDateTime offset = instant.toOffsetFromUtc(-5 * 3600);
    const QDateTime tokyo = instant.toTimeZone(QTimeZone("Asia/Tokyo"));
    const QDateTime local = instant.toLocalTime();
    QCOMPARE(TimeFmt::full(offset), QStringLiteral("2 jul 2024 · 00:30"));
    QCOMPARE(TimeFmt::full(tokyo), QStringLiteral("2 jul 2024 · 00:30"));
    QCOMPARE(TimeFmt::full(local), QStringLiteral("2 jul 2024 · 00:30"));
}

void TestTimeFmt::ago_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("before"); // how long before now the instant is, in ms
    QTest::addColumn<QString>("expected");

    const QDateTime now = utc(2024, 6, 15, 12, 0);
    QTest::newRow("same instant") << now << 0ll << "nyss";
    QTest::newRow("59 s") << now << 59 * second << "nyss";
    QTest::newRow("59.999 s") << now << minute - 1 << "nyss";
    QTest::newRow("60 s") << now << minute << "1 min sedan";
    QTest::newRow("59 min 59 s") << now << 60 * minute - second << "59 min sedan";
    QTest::newRow("60 min") << now << hour << "1 h sedan";
    QTest::newRow("23 h 59 min") << now << 24 * hour - minute << "23 h sedan";
    QTest::newRow("24 h less 1 ms") << now << day - 1 << "23 h sedan";
    QTest::newRow("24 h") << now << day << "1 d sedan";
    QTest::newRow("6 d 23 h") << now << 7 * day - hour << "6 d sedan";
    QTest::newRow("7 d less 1 ms") << now << 7 * day - 1 << "6 d sedan";
    QTest::newRow("exactly 7 d: full form") << now << 7 * day << "8 jun 2024 · 14:00";
    QTest::newRow("30 d: full form") << now << 30 * day << "16 maj 2024 · 14:00";
    QTest::newRow("winter instant, full form") << now << 200 * day << "28 nov 2023 · 13:00";
    QTest::newRow("1 ms ahead") << now << -1ll << "nyss";
    QTest::newRow("1 h ahead") << now << -hour << "nyss";
    QTest::newRow("8 d ahead") << now << -8 * day << "nyss";
    // Measured in absolute time across the switch nights, not on the wall clock.
    const QDateTime afterSpring = utc(2024, 3, 31, 12, 0);
    QTest::newRow("24 h across spring forward") << afterSpring << day << "1 d sedan";
    QTest::newRow("23 h 30 min across spring forward")
        << afterSpring << 23 * hour + 30 * minute << "23 h sedan";
    const QDateTime afterFall = utc(2024, 10, 27, 12, 0);
    QTest::newRow("23 h 30 min across fall back")
        << afterFall << 23 * hour + 30 * minute << "23 h sedan";
    QTest::newRow("24 h across fall back") << afterFall << day << "1 d sedan";
    QTest::newRow("7 d across fall back") << afterFall << 7 * day << "20 okt 2024 · 14:00";
}

void TestTimeFmt::ago()
{
    QFETCH(QDateTime, now);
    QFETCH(qint64, before);
    QFETCH(QString, expected);

    const QDateTime instant = now.addMSecs(-before);
    QCOMPARE(TimeFmt::ago(instant, [now] { return now; }), expected);
    // A clock that answers in another offset tells the same time.
    QCOMPARE(TimeFmt::ago(instant, [now] { return now.toOffsetFromUtc(3 * 3600); }), expected);
}

void TestTimeFmt::agoWithSystemClock()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(TimeFmt::ago(now), QStringLiteral("nyss"));
    QCOMPARE(TimeFmt::ago(now.addSecs(-2 * 3600 - 60)), QStringLiteral("2 h sedan"));
    QCOMPARE(TimeFmt::ago(now.addDays(-3).addSecs(-60)), QStringLiteral("3 d sedan"));
}

void TestTimeFmt::missingZone()
{
    const QTimeZone missing;
    const QDateTime now = utc(2024, 6, 15, 12, 0);

    QVERIFY_THROWS_EXCEPTION(Error, TimeFmt::full(utc(2024, 1, 5, 8, 7), missing));
    try {
        TimeFmt::full(utc(2024, 1, 5, 8, 7), missing);
    } catch (const Error &e) {
        QVERIFY2(e.text().contains(QLatin1String("Europe/Stockholm")), qPrintable(e.text()));
    }
    // Below 7 days no zone is needed.
    QCOMPARE(TimeFmt::ago(now.addMSecs(-7 * day + 1), now, missing), QStringLiteral("6 d sedan"));
    QCOMPARE(TimeFmt::ago(now.addSecs(60), now, missing), QStringLiteral("nyss"));
    QVERIFY_THROWS_EXCEPTION(Error, TimeFmt::ago(now.addMSecs(-7 * day), now, missing));
}

void TestTimeFmt::invalidInstant()
{
    QCOMPARE(TimeFmt::full(QDateTime()), QString());
    QCOMPARE(TimeFmt::ago(QDateTime()), QString());
    QCOMPARE(TimeFmt::ago(utc(2024, 1, 1, 0, 0), [] { return QDateTime(); }), QString());
}

QTEST_GUILESS_MAIN(TestTimeFmt)
#include "tst_time_fmt.moc"
