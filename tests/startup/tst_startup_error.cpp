// Errors that stop start-up: the message window, when a window can be shown, and what the
// program itself does with a bad setting or a local server that cannot start.
#include "startup_error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;

using Environment = QMap<QString, QString>;

namespace {

// Returns the engine's first root object as a window. It gives null when the engine has no root
// objects or the first one is not a QQuickWindow.
QQuickWindow *windowOf(const QQmlApplicationEngine &engine)
{
    return engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
}

QPoint centreOf(QQuickItem *item)
{
    // Maps the item's centre to scene coordinates, which are the window coordinates QTest mouse
    // events expect.
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The outcome of one program run: whether it ended within the wait, its exit code, and its
// standard error as text.
struct Run {
    int exitCode = -1;
    bool finished = false;
    QString errorOutput;
};

// Runs the program with a private settings file and data folder, offscreen.
Run runProgram(const QStringList &arguments, const QString &home)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Offscreen, so the program runs without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // HOME and the XDG folders point into the given folder, which keeps the program away from the
    // user's real settings and data.
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    // These variables are removed so that only the arguments and the settings file shape the run.
    environment.remove("LYKORO_BACKEND_URL");
    environment.remove("LYKORO_PUBLISHABLE_KEY");
    environment.remove("LYKORO_DATA_DIR");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(LYKORO_PROGRAM), arguments);
    Run run;
    // Waits up to 60 seconds. A program still running is killed so the test can go on, and
    // finished records that it did not end.
    run.finished = program.waitForFinished(60000);
    if (!run.finished)
        program.kill();
    run.exitCode = program.exitCode();
    run.errorOutput = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

} // namespace

class TestStartupError : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whetherWindowsCanBeShown_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<bool>("expected");
        const QStringList plain{"lykoro"};
        // Each row passes its own argument list and environment, so the answer does not depend on
        // the machine running the test.
        const Environment x{{"DISPLAY", ":0"}};
        const Environment wayland{{"WAYLAND_DISPLAY", "wayland-0"}};
        QTest::newRow("X display") << plain << x << true;
        QTest::newRow("Wayland display") << plain << wayland << true;
        QTest::newRow("no display named") << plain << Environment{} << false;
        QTest::newRow("empty DISPLAY") << plain << Environment{{"DISPLAY", ""}} << false;
        // QT_QPA_PLATFORM names a platform that draws no window, even though a display is named.
        QTest::newRow("offscreen by environment")
            << plain << Environment{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}} << false;
        // Only the part before the colon names the platform; the options after it do not change
        // the answer.
        QTest::newRow("offscreen with options")
            << plain
            << Environment{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen:size=800x600"}}
            << false;
        QTest::newRow("minimal platform")
            << plain << Environment{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "minimal"}} << false;
        QTest::newRow("offscreen by argument")
            << QStringList{"lykoro", "-platform", "offscreen"} << x << false;
        // A -platform argument takes precedence over QT_QPA_PLATFORM.
        QTest::newRow("argument overrides environment")
            << QStringList{"lykoro", "-platform", "xcb"}
            << Environment{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}} << true;
        // Naming xcb needs an X display, and a Wayland display does not count.
        QTest::newRow("xcb without X")
            << plain << Environment{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "w"}} << false;
        // Likewise, naming wayland needs a Wayland display, and an X display does not count.
        QTest::newRow("wayland without Wayland")
            << plain << Environment{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}} << false;
        QTest::newRow("frame buffer needs no display server")
            << plain << Environment{{"QT_QPA_PLATFORM", "linuxfb"}} << true;
    }
    void whetherWindowsCanBeShown()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Environment, environment);
        QFETCH(bool, expected);
        QCOMPARE(canShowWindows(arguments, environment), expected);
    }

    void windowShowsTheTextAndCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "button";
        QTest::newRow("Escape") << "escape";
    }
    void windowShowsTheTextAndCloses()
    {
        QFETCH(QString, how);
        const QString text = QStringLiteral(
            "the settings file /home/åsa/lykoro.conf: key backend/url: \"ftp://x\" is not an "
            "http:// or https:// address\nsecond line");
        // The returned engine owns the window, so holding it keeps the window alive for the test.
        const std::unique_ptr<QQmlApplicationEngine> engine = showStartupError(text);
        QVERIFY(engine);
        QQuickWindow *window = windowOf(*engine);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->title(), QStringLiteral("Lykoro"));
        // Waiting for exposure lets the layout settle before sizes are read and input is sent.
        QVERIFY(QTest::qWaitForWindowExposed(window));

        auto *message = window->findChild<QQuickItem *>("message");
        QVERIFY(message);
        // As on standard error, but starting a sentence.
        QCOMPARE(message->property("text").toString(), QStringLiteral("T") + text.mid(1));
        QVERIFY(message->property("readOnly").toBool());
        // The whole text fits the window's width (it wraps rather than running off).
        QVERIFY(message->width() <= window->width());
        // A width above 100 rules out a collapsed message that would pass the fit check trivially.
        QVERIFY(message->width() > 100);

        // The dark look: the page is darker than the text on it.
        QVERIFY(window->color().lightnessF() < 0.2);
        const QColor textColour = message->property("color").value<QColor>();
        QVERIFY(textColour.lightnessF() > 0.6);

        // Counts visibility changes from here on; closing must produce exactly one.
        QSignalSpy closing(window, &QWindow::visibleChanged);
        if (how == "button") {
            auto *button = window->findChild<QQuickItem *>("closeButton");
            QVERIFY(button);
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(button));
        } else {
            QTest::keyClick(window, Qt::Key_Escape);
        }
        // The window may close after the event is processed, so the check retries until it holds
        // or times out.
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(closing.size(), 1);
    }

    void programReportsAndEnds_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        // A tile address with the ftp scheme is refused. The program exits with code 2 and a
        // message naming the tile setting.
        QTest::newRow("bad setting") << "setting" << 2 << "tile";
        QTest::newRow("local server cannot start")
            << "server" << 1 << "the local server could not start";
    }
    void programReportsAndEnds()
    {
        QFETCH(QString, problem);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QString config = home.filePath("lykoro.conf");
        // Creates an empty settings file; the temporary QFile closes at the end of the statement.
        QFile(config).open(QIODevice::WriteOnly);
        QStringList arguments{"--config", config};
        if (problem == "setting") {
            arguments << "--tile-url"
                      << "ftp://tiles.example";
            arguments << "--data-dir" << home.filePath("data");
        } else {
            // The data folder is a file: nothing can be kept there.
            QFile blocker(home.filePath("data"));
            // The open file takes the place of the data folder. It closes when blocker leaves this
            // block but stays on disk.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            arguments << "--data-dir" << blocker.fileName();
        }
        const Run run = runProgram(arguments, home.path());
        QVERIFY2(run.finished, "the program did not end");
        QCOMPARE(run.exitCode, exitCode);
        // The whole standard error is shown when the expected text is missing.
        QVERIFY2(run.errorOutput.contains(expected), qPrintable(run.errorOutput));
    }
};

QTEST_MAIN(TestStartupError)
#include "tst_startup_error.moc"
