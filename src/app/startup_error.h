#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

class QQmlApplicationEngine;

namespace lykoro {

// Whether this run can show a window: not on the offscreen or minimal platforms, and on X11 or
// Wayland only when a display is named. Decided before the platform is bound, since binding to a
// display that is not there ends the program. `arguments` are the command line (for -platform).
bool canShowWindows(const QStringList &arguments, const QMap<QString, QString> &environment);
// The same, once the platform is bound.
bool platformShowsWindows();

// Shows an error that stopped start-up in a small window of its own (a QGuiApplication must
// exist; the caller checks that its platform shows windows). The window is open while the engine
// lives; closing it ends the event loop as the last window. Null when the window could not be made.
std::unique_ptr<QQmlApplicationEngine> showStartupError(const QString &text);

} // namespace lykoro
