#include "logging.h"
#include "settings.h"
#include "startup.h"
#include "startup_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

namespace {

void printError(const QString &text)
{
    std::fprintf(stderr, "lykoro: %s\n", text.toLocal8Bit().constData());
}

// Shows a start-up error in a window when the platform has a display, and waits until it is
// closed. The error is on standard error already.
void showError(const QString &text)
{
    if (!lykoro::platformShowsWindows())
        return;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const std::unique_ptr<QQmlApplicationEngine> window = lykoro::showStartupError(text);
    if (window)
        QGuiApplication::exec();
}

// Help and version need no display, so they are answered before the GUI is bound.
bool asksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *flag : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], flag) == 0)
                return true;
        }
    }
    return false;
}

// LYKORO_EXIT_AFTER_FIRST_FRAME=1, for measuring start-up: once the main window has shown its
// first frame, print "first frame: N ms" (N counted from the start of main) and leave.
void exitAfterFirstFrame(QQmlApplicationEngine *engine, const QElapsedTimer &sinceMain)
{
    auto *window = engine ? qobject_cast<QQuickWindow *>(engine->rootObjects().value(0)) : nullptr;
    if (!window)
        return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&sinceMain] {
            std::printf("first frame: %.1f ms\n", sinceMain.nsecsElapsed() / 1e6);
            std::fflush(stdout);
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        },
        // At the swap itself, on the render thread: the main thread may be busy with the next
        // frame, and that is not part of the first one.
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QCoreApplication::setApplicationName(QStringLiteral("lykoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));

    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        const lykoro::SettingsOutcome outcome = lykoro::readSettings(
            {lykoro::defaultConfigFile(), lykoro::processEnvironment(), app.arguments()});
        if (outcome.kind == lykoro::SettingsOutcome::Kind::Failed) {
            printError(outcome.text);
            return 2;
        }
        std::fputs(outcome.text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    // The settings first: a bad value is reported without needing a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const lykoro::SettingsOutcome outcome = lykoro::readSettings(
        {lykoro::defaultConfigFile(), lykoro::processEnvironment(), arguments});
    if (outcome.kind != lykoro::SettingsOutcome::Kind::Run) {
        printError(outcome.text);
        // Started from a desktop menu, standard error is seen by nobody.
        if (lykoro::canShowWindows(arguments, lykoro::processEnvironment())) {
            QGuiApplication app(argc, argv);
            QGuiApplication::setApplicationDisplayName(QStringLiteral("Lykoro"));
            showError(outcome.text);
        }
        return 2;
    }
    lykoro::logging::setVerbose(outcome.verbose);

    // 1. The binding to the platform.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lykoro"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // 2. The time-zone rules: times are shown in Stockholm time.
    if (!QTimeZone(QByteArrayLiteral("Europe/Stockholm")).isValid()) {
        const QString text = QStringLiteral("the time-zone database has no \"Europe/Stockholm\" "
                                            "(install the tzdata package)");
        printError(text);
        showError(text);
        return 1;
    }

    QQuickStyle::setStyle(QStringLiteral("Material"));

    // 3 and 4. The backend client with the stored session, then the root; run from the event
    // loop so that nothing waits by blocking.
    lykoro::Startup startup(outcome.settings);
    std::unique_ptr<QQmlApplicationEngine> errorWindow;
    bool failed = false;
    QTimer::singleShot(0, &startup, [&] {
        startup.run().then([&](bool ok) {
            if (ok && qEnvironmentVariableIntValue("LYKORO_EXIT_AFTER_FIRST_FRAME") == 1)
                exitAfterFirstFrame(startup.engine(), sinceMain);
            if (ok)
                return;
            failed = true;
            printError(startup.errorText());
            if (lykoro::platformShowsWindows())
                errorWindow = lykoro::showStartupError(startup.errorText());
            if (!errorWindow)
                QCoreApplication::exit(1);
        });
    });
    const int code = app.exec();
    errorWindow.reset();
    return failed ? 1 : code;
}
