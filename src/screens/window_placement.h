#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace lykoro {

// Where a window opens and how large: the size and position it had when it was last closed,
// or its own declared size centred on the screen, always kept within the screen's available
// area (less room for the window frame) and never below the window's minimum size. The
// geometry is kept in a small settings file of the user's and written when the window hides
// or the application quits.
//
// In QML it sits inside the window it places: WindowPlacement { window: root }. The window's
// declared width and height are its preferred size, minimumWidth and minimumHeight its least.
class WindowPlacement : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // The settings file the geometry is kept in; empty for the user's default.
    Q_PROPERTY(QString stateFile READ stateFile WRITE setStateFile NOTIFY stateFileChanged)

public:
    // Room left around the window for its frame: the title bar above and the borders.
    static constexpr int frameAllowanceX = 16;
    static constexpr int frameAllowanceY = 48;

    // The geometry to open with: `saved` when there is one, else `preferred` centred, fitted
    // into `available` and grown to `minimum`.
    static QRect place(const QRect &available, const std::optional<QRect> &saved,
        const QSize &preferred, const QSize &minimum);
    // The user's default file: lykoro/window.conf in the user's configuration folder.
    static QString defaultStateFile();

    explicit WindowPlacement(QObject *parent = nullptr);

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    QString stateFile() const { return m_stateFile.isEmpty() ? defaultStateFile() : m_stateFile; }
    void setStateFile(const QString &path);

    // Reads the kept geometry and applies it (done by itself once the QML object is complete).
    Q_INVOKABLE void restore();
    // Writes the window's current geometry (done by itself when the window hides or the
    // application quits).
    Q_INVOKABLE void save();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void windowChanged();
    void stateFileChanged();

private:
    void rememberNormalGeometry();

    QPointer<QWindow> m_window;
    QString m_stateFile;
    // The last geometry in the normal state (not maximised or full screen), frame included
    // in its position.
    QRect m_normal;
};

} // namespace lykoro
