#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTimeZone>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("lykoro"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lykoro"));

    // Times are shown in Stockholm time; without the zone's rules nothing can be shown correctly.
    if (!QTimeZone(QByteArrayLiteral("Europe/Stockholm")).isValid()) {
        std::fputs("lykoro: the time-zone database has no \"Europe/Stockholm\" "
                   "(install the tzdata package)\n",
                   stderr);
        return 1;
    }

    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(":/"));
    engine.load(QUrl(QStringLiteral("qrc:/Lykoro/LykoroApp.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
