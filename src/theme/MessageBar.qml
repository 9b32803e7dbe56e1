import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// A transient message that floats above the bottom of the window for `duration` ms.
// show(text) replaces any message on display and starts the time again.
Popup {
    id: root

    property string text
    property int duration: 4000

    function show(message: string) {
        text = message;
        hideTimer.restart();
        open();
    }

    function hide(): void {
        hideTimer.stop();
        close();
    }

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - 2 * Theme.messageBarMargin, 560) : 300
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height - Theme.messageBarMargin : 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    leftPadding: 16
    rightPadding: 16
    topPadding: 14
    bottomPadding: 14

    contentItem: Label {
        objectName: "message"
        text: root.text
        font: Theme.bodyMedium.font
        color: Theme.onSurface
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: Theme.messageBarRadius
        color: Theme.surfaceContainerHigh
        layer.enabled: true
        layer.effect: MaterialShadow {
            elevation: 6
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 }
    }

    Timer {
        id: hideTimer
        interval: root.duration
        onTriggered: root.close()
    }
}
