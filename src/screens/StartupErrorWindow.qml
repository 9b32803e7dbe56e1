import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// A small window for an error that stops Lykoro before its main window exists.
ApplicationWindow {
    id: window

    required property string message

    title: "Lykoro"
    width: 460
    height: Math.min(Math.max(page.implicitHeight, 200), 560)
    minimumWidth: 320
    minimumHeight: 180
    visible: true
    Material.theme: Material.Dark
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.page
    Material.foreground: Theme.onSurface
    color: Theme.page

    StartupError {
        id: page
        anchors.fill: parent
        message: window.message
        onCloseRequested: window.close()
    }

    Shortcut {
        sequences: ["Esc", "Ctrl+W"]
        onActivated: window.close()
    }
}
