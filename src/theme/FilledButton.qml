import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// The main action button: primary background, black label, rounded corners. While `busy` it
// shows a Spin in place of its label, keeps its width and takes no clicks; its own enabled
// binding comes back afterwards.
Button {
    id: root

    property bool busy: false
    readonly property color contentColor: enabled || busy ? "black"
                                                          : Theme.withAlpha(Theme.onSurface, 0.38)

    // The label and the spinner share one place; the larger of the two sets its size, so the
    // button keeps its width while busy.
    component ButtonContent: Item {
        id: content

        property string text
        property font font
        property color color
        property bool busy

        implicitWidth: Math.max(label.implicitWidth, spin.implicitWidth)
        implicitHeight: Math.max(label.implicitHeight, spin.implicitHeight)

        Label {
            id: label
            objectName: "label"
            anchors.fill: parent
            visible: !content.busy
            text: content.text
            font: content.font
            color: content.color
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        Spin {
            id: spin
            objectName: "spin"
            anchors.centerIn: parent
            visible: content.busy
            running: content.busy
        }
    }

    Binding on enabled {
        when: root.busy
        value: false
    }

    font: Theme.buttonLabel.font
    topInset: 0
    bottomInset: 0
    leftPadding: Theme.buttonPaddingHorizontal
    rightPadding: Theme.buttonPaddingHorizontal
    topPadding: Theme.buttonPaddingVertical
    bottomPadding: Theme.buttonPaddingVertical
    Material.elevation: 0

    contentItem: ButtonContent {
        text: root.text
        font: root.font
        color: root.contentColor
        busy: root.busy
    }

    background: Rectangle {
        objectName: "buttonBackground"
        implicitWidth: 64
        implicitHeight: 48
        radius: Theme.buttonRadius
        color: root.enabled || root.busy ? Theme.primary : Theme.withAlpha(Theme.onSurface, 0.12)

        MaterialRipple {
            anchors.fill: parent
            clipRadius: Theme.buttonRadius
            pressed: root.pressed
            anchor: root
            active: root.enabled && (root.down || root.visualFocus || root.hovered)
            color: Qt.rgba(0, 0, 0, 0.14)
        }
    }
}
