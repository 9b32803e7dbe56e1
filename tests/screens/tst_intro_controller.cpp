#include "intro_screen.h"

#include <QAbstractAnimation>
#include <QSignalSpy>
#include <QTest>

using namespace lykoro;

namespace {

// An animation clock the test moves by hand, so values at exact moments can be read.
class ManualClock : public QAnimationDriver {
public:
    void setTime(qint64 ms)
    {
        m_ms = ms;
        advance();
    }
    qint64 elapsed() const override { return m_ms; }

private:
    qint64 m_ms = 0;
};

} // namespace

class TestIntroController : public QObject {
    Q_OBJECT

private slots:
    void percentRounding_data()
    {
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<int>("percent");
        QTest::newRow("start") << 0.0 << 0;
        QTest::newRow("below a half") << 0.0049 << 0;
        QTest::newRow("a half rounds up") << 0.125 << 13;
        QTest::newRow("just under 100") << 0.9949 << 99;
        QTest::newRow("99.5 rounds to 100") << 0.995 << 100;
        QTest::newRow("end") << 1.0 << 100;
        QTest::newRow("beyond the end is held") << 1.2 << 100;
        QTest::newRow("before the start is held") << -0.1 << 0;
    }
    void percentRounding()
    {
        QFETCH(qreal, fraction);
        QFETCH(int, percent);
        QCOMPARE(IntroController::percentOf(fraction), percent);
        QCOMPARE(IntroController::loadingTextFor(fraction),
            QStringLiteral("Laddar lykoro · %1%").arg(percent));
    }

    // The ease-in-out curve is symmetric about its middle: half the time gives half the bar.
    void progressCurve_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0 << QStringLiteral("Laddar lykoro · 0%");
        QTest::newRow("halfway") << 2000 << QStringLiteral("Laddar lykoro · 50%");
        QTest::newRow("end") << 4000 << QStringLiteral("Laddar lykoro · 100%");
        // The curve is slow at both ends: a quarter of the time is well under a quarter.
        QTest::newRow("one second") << 1000 << QStringLiteral("Laddar lykoro · 13%");
        QTest::newRow("three seconds") << 3000 << QStringLiteral("Laddar lykoro · 87%");
    }
    void progressCurve()
    {
        QFETCH(int, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(IntroController::loadingTextFor(IntroController::progressAt(elapsedMs)), text);
        QVERIFY(qFuzzyCompare(1.0 + IntroController::progressAt(elapsedMs)
                + IntroController::progressAt(4000 - elapsedMs),
            1.0 + 1.0));
    }

    // With the animation clock driven by hand, the running controller shows the same values at
    // the same moments: 50 % at 2 s, the picture fully in at 900 ms, 100 % at 4 s.
    void animationsFollowTheClock()
    {
        ManualClock clock;
        clock.install();
        clock.setTime(0);

        IntroController intro;
        intro.start();
        // The animations join the clock from the event loop, in two queued steps.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        clock.setTime(0);
        QCOMPARE(intro.percent(), 0);
        QCOMPARE(intro.fade(), 0.0);

        // The clock joins the toolkit's animation time within a few milliseconds of the start.
        clock.setTime(450);
        QVERIFY2(qAbs(intro.fade() - IntroController::easeOut().valueForProgress(0.5)) < 0.02,
            qPrintable(QString::number(intro.fade())));
        QVERIFY(intro.fade() > 0.5); // ease-out: more than half of the fade in half the time

        clock.setTime(900);
        QCOMPARE(intro.fade(), 1.0);

        clock.setTime(2000);
        QCOMPARE(intro.loadingText(), QStringLiteral("Laddar lykoro · 50%"));
        QVERIFY2(
            qAbs(intro.progress() - 0.5) < 0.005, qPrintable(QString::number(intro.progress())));

        clock.setTime(4000);
        QCOMPARE(intro.loadingText(), QStringLiteral("Laddar lykoro · 100%"));
        clock.uninstall();
    }

    void goNextHandsOverOnce()
    {
        IntroController intro;
        QSignalSpy spy(&intro, &IntroController::handOver);
        intro.start();
        QVERIFY(intro.running());
        intro.goNext();
        intro.goNext();
        QCOMPARE(spy.count(), 1);
        QVERIFY(intro.handedOver());
        QVERIFY(!intro.running()); // the timer will not hand over a second time
    }

    void stoppedScreenDoesNothing()
    {
        IntroController intro;
        QSignalSpy spy(&intro, &IntroController::handOver);
        intro.start();
        intro.stop();
        QVERIFY(!intro.running());
        intro.goNext();
        QCOMPARE(spy.count(), 0);
        QVERIFY(!intro.handedOver());
    }

    // Without input the timer hands over by itself, with the progress run (nearly) full.
    void timerHandsOver()
    {
        IntroController intro;
        QSignalSpy spy(&intro, &IntroController::handOver);
        int percentAtHandOver = -1;
        connect(
            &intro, &IntroController::handOver, this, [&] { percentAtHandOver = intro.percent(); });
        intro.start();
        QCOMPARE(spy.count(), 0);
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.count(), 1);
        QVERIFY2(percentAtHandOver >= 90, qPrintable(QString::number(percentAtHandOver)));
    }
};

QTEST_GUILESS_MAIN(TestIntroController)
#include "tst_intro_controller.moc"
