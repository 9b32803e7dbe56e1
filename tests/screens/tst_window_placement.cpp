/*
 * Checks how WindowPlacement picks a window's frame rectangle, first as a pure calculation and
 * then on real windows backed by a settings file in a temporary folder. The data-driven place()
 * cases feed a screen's available area, an optional kept rectangle and the fixed preferred and
 * minimum sizes straight into WindowPlacement::place. The other tests build a PlacedWindow, then
 * show, move, save or hide it. They then build a second PlacedWindow on the same file to see what
 * comes back. firstRunGeometry is the reference wherever nothing usable is kept.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <memory>

using lykoro::WindowPlacement;

namespace {

// The size a window asks for before anything is kept; every expected rectangle in the table below
// starts from these two sizes.
const QSize kPreferred(480, 780);
const QSize kMinimum(360, 520);

// A window as the application declares it, placed from `file`.
struct PlacedWindow {
    // Declared before placement, so it is destroyed after it, and the placement's pointer to it
    // stays valid for the placement's whole life.
    QWindow window;
    WindowPlacement placement;

    // Sizes are set before setWindow and restore, so restore starts from the declared preferred
    // and minimum sizes.
    explicit PlacedWindow(const QString &file)
    {
        window.resize(kPreferred);
        window.setMinimumSize(kMinimum);
        placement.setStateFile(file);
        placement.setWindow(&window);
        placement.restore();
    }
};

// Where a window with nothing kept lands on the primary screen; the real-window tests compare
// against this because screen sizes differ between machines.
QRect firstRunGeometry()
{
    return WindowPlacement::place(
        QGuiApplication::primaryScreen()->availableGeometry(), std::nullopt, kPreferred, kMinimum);
}

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void place_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("saved"); // null: nothing kept
        QTest::addColumn<QRect>("expected");

        // The frame allowance leaves 8 on the sides and below, 40 above.
        QTest::newRow("roomy screen, first run")
            << QRect(0, 0, 1920, 1050) << QRect() << QRect(720, 151, 480, 780);
        // Height 740 minus the 40 and 8 allowances leaves 692, below the preferred 780, so the
        // window shrinks to it and sits at y 40; x is 8 + (1350 − 480) / 2 = 443.
        QTest::newRow("1366x768 with a panel")
            << QRect(0, 0, 1366, 740) << QRect() << QRect(443, 40, 480, 692);
        QTest::newRow("800x600") << QRect(0, 0, 800, 600) << QRect() << QRect(160, 40, 480, 552);
        // When even the minimum cannot fit, the minimum wins and the window sits at the top-left
        // allowance, reaching past the screen.
        QTest::newRow("smaller than the minimum")
            << QRect(0, 0, 150, 120) << QRect() << QRect(8, 40, 360, 520);
        // Centring works from the screen's own origin: x = 1920 + 8 + (1264 − 480) / 2 = 2320, y =
        // 40 + (976 − 780) / 2 = 138.
        QTest::newRow("second screen to the right")
            << QRect(1920, 0, 1280, 1024) << QRect() << QRect(2320, 138, 480, 780);
        QTest::newRow("kept geometry that fits")
            << QRect(0, 0, 1920, 1050) << QRect(100, 200, 600, 700) << QRect(100, 200, 600, 700);
        QTest::newRow("kept geometry larger than the screen")
            << QRect(0, 0, 800, 600) << QRect(0, 0, 1200, 900) << QRect(8, 40, 784, 552);
        // The size is kept and the rectangle is pushed back inside: x becomes 1920 − 8 − 480 =
        // 1432 and y becomes 1050 − 8 − 780 = 262.
        QTest::newRow("kept on a screen that is gone")
            << QRect(0, 0, 1920, 1050) << QRect(2500, 300, 480, 780) << QRect(1432, 262, 480, 780);
        // Only the size grows to the minimum; the kept position stays as it was.
        QTest::newRow("kept below the minimum")
            << QRect(0, 0, 1920, 1050) << QRect(100, 100, 200, 100) << QRect(100, 100, 360, 520);
    }

    void place()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, saved);
        QFETCH(QRect, expected);
        // A null rectangle in the table means nothing kept, so it maps to nullopt rather than to
        // an empty rectangle.
        const std::optional<QRect> kept = saved.isNull() ? std::nullopt : std::optional(saved);
        QCOMPARE(WindowPlacement::place(available, kept, kPreferred, kMinimum), expected);
    }

    void firstRunFitsTheScreen()
    {
        QTemporaryDir dir;
        PlacedWindow w(dir.filePath(QStringLiteral("window.conf")));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The message prints both sizes, so a failure shows which screen the window did not fit.
        QVERIFY2(available.contains(QRect(w.window.framePosition(), w.window.size())),
            qPrintable(QStringLiteral("%1x%2 on %3x%4")
                           .arg(w.window.width())
                           .arg(w.window.height())
                           .arg(available.width())
                           .arg(available.height())));
        QCOMPARE(w.window.minimumSize(), kMinimum);
        QCOMPARE(QRect(w.window.framePosition(), w.window.size()), firstRunGeometry());
    }

    void geometryKeptBetweenRuns()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("window.conf"));
        {
            // The inner scope destroys this window before the second one reads the same file.
            PlacedWindow first(file);
            first.window.show();
            first.window.resize(400, 530);
            first.window.setFramePosition(QPoint(30, 50));
            // Lets the window learn its new size and position before it is hidden and the geometry
            // written.
            QCoreApplication::processEvents();
            first.window.hide(); // closing the window writes the geometry
        }
        PlacedWindow second(file);
        QCOMPARE(second.window.size(), QSize(400, 530));
        QCOMPARE(second.window.framePosition(), QPoint(30, 50));
        // A plainly kept rectangle must not come back maximised or in any other state.
        QCOMPARE(second.window.windowStates(), Qt::WindowNoState);
    }

    void maximisedComesBackMaximised()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("window.conf"));
        {
            PlacedWindow first(file);
            first.window.show();
            first.window.resize(400, 530);
            first.window.setFramePosition(QPoint(30, 50));
            // The window hears of its new geometry from the platform, on the event loop.
            QCoreApplication::processEvents();
            first.window.setWindowStates(Qt::WindowMaximized);
            // Saved explicitly while maximised; the second window shows that the unmaximised
            // 400x530 is what was kept.
            first.placement.save();
        }
        PlacedWindow second(file);
        QVERIFY(second.window.windowStates().testFlag(Qt::WindowMaximized));
        // Un-maximised it goes back to the size it had before.
        QCOMPARE(second.window.size(), QSize(400, 530));
    }

    void unreadableKeptValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("not a rectangle") << QVariant(QStringLiteral("banana"));
        QTest::newRow("empty rectangle") << QVariant(QRect(10, 10, 0, 0));
        QTest::newRow("negative size") << QVariant(QRect(10, 10, -200, -300));
    }

    // A damaged file loses nothing: the window opens as on a first run, and the next close
    // writes a good value over the bad one.
    void unreadableKeptValue()
    {
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("window.conf"));
        {
            // Written in its own scope so the QSettings object is destroyed, and the value reaches
            // the file, before the placement reads it.
            QSettings settings(file, QSettings::IniFormat);
            settings.setValue(QStringLiteral("window/geometry"), value);
        }
        PlacedWindow w(file);
        QCOMPARE(QRect(w.window.framePosition(), w.window.size()), firstRunGeometry());
        // Saving after such a restore puts the first-run rectangle in place of the bad value, and
        // it reads back as a QRect.
        w.placement.save();
        QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("window/geometry")).toRect(), firstRunGeometry());
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
