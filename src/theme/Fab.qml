import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// The floating action button: primary background, black icon (and label, if `text` is set),
// with the Material shadow.
RoundButton {
    id: root

    property string iconName: "add"
    readonly property color contentColor: enabled ? "black" : Theme.withAlpha(Theme.onSurface, 0.38)

    radius: Theme.fabRadius
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    padding: 16
    font: Theme.labelLarge.font
    Material.background: Theme.primary
    Material.foreground: "black"
    Accessible.name: text !== "" ? text : iconName

    contentItem: Row {
        spacing: 8

        Icon {
            objectName: "icon"
            name: root.iconName
            size: 24
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }

        Label {
            visible: root.text !== ""
            text: root.text
            font: root.font
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitWidth: Theme.fabSize
        implicitHeight: Theme.fabSize
        radius: root.radius
        color: root.enabled ? Theme.primary : Theme.withAlpha(Theme.onSurface, 0.12)

        Rectangle {
            anchors.fill: parent
            radius: root.radius
            color: Qt.rgba(0, 0, 0, root.down ? 0.16 : (root.hovered || root.visualFocus) ? 0.08 : 0)
        }

        layer.enabled: root.enabled
        layer.effect: root.down ? pressedShadow : restingShadow
    }

    Component {
        id: restingShadow
        MaterialShadow { elevation: 6 }
    }
    Component {
        id: pressedShadow
        MaterialShadow { elevation: 8 }
    }
}
