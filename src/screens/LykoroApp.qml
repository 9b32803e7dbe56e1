import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// The root window: always the dark look, one navigation stack that starts with the intro.
ApplicationWindow {
    id: root

    readonly property alias stack: stack
    readonly property alias placement: placement

    title: "Lykoro"
    // The size it asks for on a roomy screen; on a smaller one it opens as large as fits, and
    // after the first run as the user left it.
    width: 480
    height: 780
    // Below this the sign-in form no longer fits beside its margins.
    minimumWidth: 360
    minimumHeight: 520
    visible: true
    Material.theme: Material.Dark
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.page
    Material.foreground: Theme.onSurface
    color: Theme.page

    WindowPlacement {
        id: placement
        window: root
    }

    // Desktop habits: back from any opened page, and closing the window from the keyboard.
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: stack.depth > 1
        onActivated: Navigation.back()
    }
    Shortcut {
        sequences: ["Ctrl+W", "Ctrl+Q"]
        onActivated: root.close()
    }

    StackView {
        id: stack
        objectName: "rootStack"
        anchors.fill: parent
        focus: true
        initialItem: IntroScreen {}
        Component.onCompleted: Navigation.stack = stack

        // The gate's page fades in over the intro (ease-out); the intro stays until it is gone.
        replaceEnter: Transition {
            NumberAnimation {
                property: "opacity"
                from: 0
                to: 1
                duration: 450
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }
        }
        replaceExit: Transition {
            PauseAnimation { duration: 450 }
        }
    }
}
