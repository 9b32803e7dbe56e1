/*
 * Decides where a window opens and keeps its geometry in an INI file through QSettings. restore()
 * runs when the QML object is complete: it reads the saved rectangle, fits it with place() into
 * the screen's available area, applies it and then maximises if that was saved. While the window
 * is in its normal state, every move or resize updates m_normal. save() writes m_normal and the
 * maximised flag when the window hides or the application quits.
 */
#include "window_placement.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace lykoro {

namespace {

const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kMaximizedKey = QStringLiteral("window/maximized");

// `value` moved into [low, high]; `low` wins when the range is empty.
int fit(int value, int low, int high)
{
    // fit(5, 10, 3) gives max(10, min(5, 3)) = 10: a window larger than the area keeps its top or
    // left edge inside it.
    return std::max(low, std::min(value, high));
}

} // namespace

QRect WindowPlacement::place(const QRect &available, const std::optional<QRect> &saved,
    const QSize &preferred, const QSize &minimum)
{
    // With allowances 16 and 48, a 1920×1080 area at 0,0 becomes 8,40 at 1904×1032: 8 on the left,
    // right and bottom, and 40 on top.
    const QRect area = available.adjusted(frameAllowanceX / 2,
        frameAllowanceY - frameAllowanceX / 2, -frameAllowanceX / 2, -frameAllowanceX / 2);
    const QSize wanted = saved ? saved->size() : preferred;
    // The cap comes first and the minimum is applied last, so a minimum larger than the area wins;
    // a wanted width of 2000 becomes 1904 unless the minimum is higher.
    const int width = std::max(minimum.width(), std::min(wanted.width(), area.width()));
    const int height = std::max(minimum.height(), std::min(wanted.height(), area.height()));

    // With no saved geometry, a 1000×700 window in the area above is centred at 8 + 904/2 = 460
    // and 40 + 332/2 = 206.
    QPoint topLeft = saved
        ? saved->topLeft()
        : QPoint(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
    // Wholly inside the area where it fits, else at its top left corner.
    topLeft.setX(fit(topLeft.x(), area.left(), area.right() + 1 - width));
    // area.bottom() is top + height − 1, hence the +1; for x in the same area, a saved x of 1800
    // at width 1000 is pulled back to 1912 − 1000 = 912.
    topLeft.setY(fit(topLeft.y(), area.top(), area.bottom() + 1 - height));
    return QRect(topLeft, QSize(width, height));
}

QString WindowPlacement::defaultStateFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/lykoro/window.conf");
}

WindowPlacement::WindowPlacement(QObject *parent)
    : QObject(parent)
{
    // Quitting writes the geometry even if the window is never hidden first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::save);
}

void WindowPlacement::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    // Every connection from the old window to this is dropped, so it can no longer overwrite
    // m_normal or trigger a save.
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window) {
        for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged,
                 &QWindow::heightChanged}) {
            connect(m_window, signal, this, &WindowPlacement::rememberNormalGeometry);
        }
        connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                save();
        });
    }
    Q_EMIT windowChanged();
}

void WindowPlacement::setStateFile(const QString &path)
{
    if (m_stateFile == path)
        return;
    m_stateFile = path;
    Q_EMIT stateFileChanged();
}

void WindowPlacement::componentComplete()
{
    restore();
}

void WindowPlacement::restore()
{
    if (!m_window)
        return;
    // A missing file or key gives an invalid rectangle, which the check below treats as no saved
    // geometry.
    const QSettings file(stateFile(), QSettings::IniFormat);
    std::optional<QRect> saved;
    const QRect kept = file.value(kGeometryKey).toRect();
    // A missing, unreadable or empty value is no geometry: the window opens as declared.
    if (kept.isValid() && kept.width() > 0 && kept.height() > 0)
        saved = kept;

    // Without any screen, the available area is the window's own size at the origin.
    const QScreen *screen
        = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect available
        = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), m_window->size());
    // The window's current size and minimum size are the ones QML declared, because restore runs
    // after its properties are set.
    const QRect placed = place(available, saved, m_window->size(), m_window->minimumSize());
    m_window->resize(placed.size());
    // The frame position is set because the saved position comes from framePosition().
    m_window->setFramePosition(placed.topLeft());
    // m_normal is set here, so a save before any move still has a geometry to write.
    m_normal = placed;
    // The normal geometry is applied before maximising, so m_normal and the next save keep the
    // normal-state rectangle, not the maximised one.
    if (file.value(kMaximizedKey).toBool())
        m_window->setWindowStates(Qt::WindowMaximized);
}

void WindowPlacement::rememberNormalGeometry()
{
    // While the window is maximised, full screen or minimised, moves are ignored, so the last
    // normal-state geometry survives.
    if (!m_window || m_window->windowStates() != Qt::WindowNoState)
        return;
    m_normal = QRect(m_window->framePosition(), m_window->size());
}

void WindowPlacement::save()
{
    // An empty m_normal means no geometry was ever placed or recorded, so nothing is written.
    if (!m_window || m_normal.isEmpty())
        return;
    rememberNormalGeometry();
    QSettings file(stateFile(), QSettings::IniFormat);
    file.setValue(kGeometryKey, m_normal);
    file.setValue(kMaximizedKey, m_window->windowStates().testFlag(Qt::WindowMaximized));
    // The file is written at once, so the values reach it even when the application is quitting.
    file.sync();
}

} // namespace lykoro
