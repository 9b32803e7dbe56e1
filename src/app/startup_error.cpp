/*
 * Decides whether start-up may show a window, from the command line and environment before the
 * platform is bound and from the bound platform afterwards, and puts a start-up error into a QML
 * window of its own. The platform name counts only up to its first colon, so options after it
 * never change the decision. On X11 or Wayland a platform counts only when the matching display
 * variable is set.
 */
#include "startup_error.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

namespace lykoro {

namespace {

bool isHeadless(const QString &platform)
{
    // "offscreen:fontengine=freetype" gives "offscreen"; a name with no colon is kept whole.
    const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

} // namespace

bool canShowWindows(const QStringList &arguments, const QMap<QString, QString> &environment)
{
    QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // Starts at 1 to skip the program name. Later platform arguments override earlier ones and the
    // environment, and a bare -platform given as the last argument is ignored.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if ((argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            && i + 1 < arguments.size())
            platform = arguments.at(i + 1);
        else if (argument.startsWith(QLatin1String("-platform=")))
            platform = argument.mid(10);
        else if (argument.startsWith(QLatin1String("--platform=")))
            platform = argument.mid(11);
    }
    if (isHeadless(platform))
        return false;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && !defined(Q_OS_ANDROID)
    // The platforms that need a display server need one that is named.
    const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed();
    const bool hasX = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool hasWayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    // With no platform named, either display will do. Any name not tested here counts as able to
    // show windows.
    if (name.isEmpty())
        return hasX || hasWayland;
    if (name == QLatin1String("xcb"))
        return hasX;
    if (name.startsWith(QLatin1String("wayland")))
        return hasWayland;
#endif
    return true;
}

bool platformShowsWindows()
{
    return !isHeadless(QGuiApplication::platformName());
}

std::unique_ptr<QQmlApplicationEngine> showStartupError(const QString &text)
{
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral(":/"));
    // The line on standard error follows "lykoro: "; in the window the text starts a sentence.
    QString message = text.trimmed();
    // Only the first character is raised, so "could not start" becomes "Could not start".
    if (!message.isEmpty())
        message[0] = message.at(0).toUpper();
    engine->setInitialProperties({{QStringLiteral("message"), message}});
    engine->load(QUrl(QStringLiteral("qrc:/Lykoro/StartupErrorWindow.qml")));
    // No root object means the QML did not load, so the caller gets null and shows no window.
    if (engine->rootObjects().isEmpty())
        return nullptr;
    return engine;
}

} // namespace lykoro
