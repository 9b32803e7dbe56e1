#include "client_test_util.h"
#include "minute_clock.h"

#include <QSignalSpy>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

// The shared minute clock, driven by a clock the test moves; its timer is read, never waited for.
class TestMinuteClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitsForTheNextWholeMinute_data();
    void waitsForTheNextWholeMinute();
    void tickMovesNowOnAndWaitsAgain();
    void earlyTimerWaitsTheRestOfTheMinute();
    void pinnedTimeStaysUntilResumed();
    void followsTheSystemClockByDefault();
};

namespace {
QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}
} // namespace

void TestMinuteClock::waitsForTheNextWholeMinute_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<int>("expected");
    QTest::newRow("on the minute") << at("2024-05-01T10:00:00.000Z") << 60000;
    QTest::newRow("1 ms in") << at("2024-05-01T10:00:00.001Z") << 59999;
    QTest::newRow("half way") << at("2024-05-01T10:00:30.000Z") << 30000;
    QTest::newRow("last ms") << at("2024-05-01T10:00:59.999Z") << 1;
    // Offsets of whole minutes do not move the boundary; the instant counts.
    QTest::newRow("other zone") << at("2024-05-01T12:00:45.500+02:00") << 14500;
    QTest::newRow("before 1970") << at("1969-12-31T23:59:50.000Z") << 10000;
}

void TestMinuteClock::waitsForTheNextWholeMinute()
{
    QFETCH(QDateTime, time);
    QFETCH(int, expected);
    QCOMPARE(MinuteClock::msecsToNextMinute(time), expected);

    TestClock clock(time);
    MinuteClock minute(clock.clock());
    QCOMPARE(minute.now(), time.toUTC());
    // A little margin past the boundary, so an early timer still finds the new minute.
    QVERIFY(minute.nextTickIn() >= expected);
    QVERIFY(minute.nextTickIn() <= expected + 100);
}

void TestMinuteClock::tickMovesNowOnAndWaitsAgain()
{
    TestClock clock(at("2024-05-01T10:00:40.000Z"));
    MinuteClock minute(clock.clock());
    QSignalSpy changed(&minute, &MinuteClock::nowChanged);

    clock.set(at("2024-05-01T10:01:00.020Z"));
    minute.tick();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(minute.now(), at("2024-05-01T10:01:00.020Z"));
    QVERIFY(minute.nextTickIn() >= 59980 && minute.nextTickIn() <= 60080);

    // A tick with the time unchanged tells no one.
    minute.tick();
    QCOMPARE(changed.size(), 1);
}

void TestMinuteClock::earlyTimerWaitsTheRestOfTheMinute()
{
    TestClock clock(at("2024-05-01T10:00:00.000Z"));
    MinuteClock minute(clock.clock());
    clock.set(at("2024-05-01T10:00:59.995Z")); // the timer fired 5 ms early
    minute.tick();
    QVERIFY(minute.nextTickIn() >= 5 && minute.nextTickIn() <= 105);
}

void TestMinuteClock::pinnedTimeStaysUntilResumed()
{
    TestClock clock(at("2024-05-01T10:00:00.000Z"));
    MinuteClock minute(clock.clock());
    QSignalSpy changed(&minute, &MinuteClock::nowChanged);

    minute.setNow(at("2020-01-01T00:00:00.000Z"));
    QCOMPARE(changed.size(), 1);
    QVERIFY(minute.isPinned());
    QCOMPARE(minute.nextTickIn(), -1);
    clock.advanceSecs(120);
    minute.tick(); // a tick that was already queued changes nothing
    QCOMPARE(minute.now(), at("2020-01-01T00:00:00.000Z"));

    minute.resume();
    QVERIFY(!minute.isPinned());
    QCOMPARE(minute.now(), at("2024-05-01T10:02:00.000Z"));
    QCOMPARE(changed.size(), 2);
    QVERIFY(minute.nextTickIn() >= 60000);
}

void TestMinuteClock::followsTheSystemClockByDefault()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    MinuteClock minute;
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QVERIFY(minute.now() >= before && minute.now() <= after);
    QCOMPARE(minute.now().timeSpec(), Qt::UTC);
    QVERIFY(minute.nextTickIn() > 0);
}

QTEST_MAIN(TestMinuteClock)
#include "tst_minute_clock.moc"
