// lykoro-gallery: draws each scene of the gallery into <output>/<scene>.png at a fixed window
// size, for looking at the screens without running the application. Run it under a real
// (virtual) X display: the software-only offscreen platform draws the Material style wrongly.
#include "gallery_info.h"
#include "scene_state.h"
#include "stalled_images.h"

#include <QCommandLineParser>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

namespace {

const QString kScenePrefix = QStringLiteral(":/gallery/scenes/");

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

QStringList availableScenes()
{
    QStringList names;
    for (const QString &file : QDir(kScenePrefix).entryList({QStringLiteral("*.qml")}, QDir::Files))
        names << file.chopped(4);
    return names;
}

// Runs the event loop until `done` holds or `timeoutMs` pass; true when `done` held.
template <class Predicate> bool spinUntil(Predicate done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(10);
    deadline.start(timeoutMs);
    if (!done())
        loop.exec();
    return done();
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool renderScene(QQmlEngine &engine, lykoro::GalleryInfo &info, const QString &name,
    const QDir &outDir, QSize defaultSize, int settleMs)
{
    info.setScene(name);
    QQmlComponent host(&engine, QUrl(QStringLiteral("qrc:/gallery/GalleryHost.qml")));
    QVariantMap initial{
        {QStringLiteral("sceneUrl"),
            QUrl(QStringLiteral("qrc:/gallery/scenes/") + name + QStringLiteral(".qml"))},
        {QStringLiteral("width"), defaultSize.width()},
        {QStringLiteral("height"), defaultSize.height()}};
    std::unique_ptr<QObject> object(host.createWithInitialProperties(initial));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        say(QStringLiteral("%1: the gallery window could not be made: %2")
                .arg(name, host.errorString()));
        return false;
    }
    // Loader.Ready is 1, Loader.Error is 3.
    spinUntil([&] { return window->property("status").toInt() != 2; }, 5000);
    auto *scene = window->property("scene").value<QQuickItem *>();
    if (!scene || window->property("status").toInt() != 1) {
        say(QStringLiteral("%1: the scene did not load (see the messages above)").arg(name));
        return false;
    }
    const QVariant w = scene->property("galleryWidth");
    const QVariant h = scene->property("galleryHeight");
    if (w.isValid() && h.isValid())
        window->resize(w.toInt(), h.toInt());

    bool frameShown = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { frameShown = true; });
    window->show();
    if (!spinUntil([&] { return frameShown; }, 10000)) {
        say(QStringLiteral("%1: the window never showed a frame").arg(name));
        return false;
    }
    // Let style animations and the scene's own set-up timers finish.
    wait(settleMs);
    const QImage image = window->grabWindow();
    const QString path = outDir.filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(path)) {
        say(QStringLiteral("%1: could not write %2").arg(name, path));
        return false;
    }
    say(QStringLiteral("%1 -> %2 (%3x%4)").arg(name, path).arg(image.width()).arg(image.height()));
    window->close();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Software GL takes long per frame; the threaded render loop then steps animations by one
    // frame interval per frame and they lag far behind the clock. The basic loop follows the
    // clock, so "wait a while" really means the scene has settled.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("lykoro-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders the screen gallery's scenes to PNG files."));
    parser.addHelpOption();
    QCommandLineOption outOption({QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Folder for the PNG files (default: gallery)."), QStringLiteral("folder"),
        QStringLiteral("gallery"));
    QCommandLineOption sizeOption(QStringLiteral("size"),
        QStringLiteral("Window size (default: 480x860)."), QStringLiteral("WxH"),
        QStringLiteral("480x860"));
    QCommandLineOption settleOption(QStringLiteral("settle"),
        QStringLiteral("Wait after the first frame, in ms (default: 600)."), QStringLiteral("ms"),
        QStringLiteral("600"));
    QCommandLineOption listOption(
        QStringLiteral("list"), QStringLiteral("List the scenes and stop."));
    parser.addOptions({outOption, sizeOption, settleOption, listOption});
    parser.addPositionalArgument(QStringLiteral("scenes"),
        QStringLiteral("Scenes to render (default: all)."), QStringLiteral("[scene...]"));
    parser.process(app);

    const QStringList all = availableScenes();
    if (parser.isSet(listOption)) {
        for (const QString &name : all)
            std::printf("%s\n", qPrintable(name));
        return 0;
    }

    QStringList wanted = parser.positionalArguments();
    if (wanted.isEmpty())
        wanted = all;
    for (const QString &name : wanted) {
        if (!all.contains(name)) {
            say(QStringLiteral("unknown scene \"%1\"; scenes: %2")
                    .arg(name, all.join(QStringLiteral(", "))));
            return 2;
        }
    }

    const QStringList sizeParts = parser.value(sizeOption).split(QLatin1Char('x'));
    const QSize size
        = sizeParts.size() == 2 ? QSize(sizeParts[0].toInt(), sizeParts[1].toInt()) : QSize();
    if (size.width() <= 0 || size.height() <= 0) {
        say(QStringLiteral("bad --size \"%1\"; expected e.g. 480x860")
                .arg(parser.value(sizeOption)));
        return 2;
    }
    bool settleOk = false;
    const int settleMs = parser.value(settleOption).toInt(&settleOk);
    if (!settleOk || settleMs < 0) {
        say(QStringLiteral("bad --settle \"%1\"").arg(parser.value(settleOption)));
        return 2;
    }

    QDir outDir(parser.value(outOption));
    if (!outDir.mkpath(QStringLiteral("."))) {
        say(QStringLiteral("cannot create the folder %1").arg(outDir.path()));
        return 1;
    }

    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Keep the pointer off the windows so nothing shows a hover highlight.
    QCursor::setPos(QPoint(10000, 10000));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/"));
    // Pictures that never arrive, for views caught while loading.
    engine.addImageProvider(QStringLiteral("stalled"), new lykoro::StalledImages);
    lykoro::GalleryInfo info;
    qmlRegisterSingletonInstance("LykoroGallery", 1, 0, "Gallery", &info);
    // Scenes set their screens' state through this; the application has no such way in.
    lykoro::registerSceneState();

    int failures = 0;
    for (const QString &name : wanted) {
        if (!renderScene(engine, info, name, outDir, size, settleMs))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
