// The reference of bench_startup: an empty Qt Quick window of the application's size, made from
// QML like the application's, that prints "first frame: N ms" once it has shown a frame and
// leaves (as the application does with LYKORO_EXIT_AFTER_FIRST_FRAME=1).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    // --controls: an empty window of Qt Quick Controls in the Material style instead, to show
    // what the controls cost before any screen of the application.
    if (app.arguments().contains(QStringLiteral("--controls"))) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine.loadData(
            "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
            "ApplicationWindow { width: 480; height: 780; visible: true; "
            "Material.theme: Material.Dark }\n");
    } else {
        engine.loadData("import QtQuick\nWindow { width: 480; height: 780; visible: true; "
                        "color: \"#121212\" }\n");
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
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
    return app.exec();
}
