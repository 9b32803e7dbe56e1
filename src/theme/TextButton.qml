import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// A flat button whose label is in the primary colour, weight 700.
Button {
    id: root

    readonly property color contentColor: enabled ? Theme.primary : Theme.withAlpha(Theme.onSurface, 0.38)

    flat: true
    font: Theme.labelLarge.font
    topInset: 0
    bottomInset: 0
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    Material.foreground: Theme.primary

    contentItem: Label {
        objectName: "label"
        text: root.text
        font: root.font
        color: root.contentColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 48
        implicitHeight: 40
        radius: height / 2
        color: "transparent"

        MaterialRipple {
            anchors.fill: parent
            clipRadius: height / 2
            pressed: root.pressed
            anchor: root
            active: root.enabled && (root.down || root.visualFocus || root.hovered)
            color: Theme.withAlpha(Theme.primary, 0.14)
        }
    }
}
