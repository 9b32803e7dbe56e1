import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// A modal question with two answers: a text button that says no and a filled button that says
// yes. Closing it any other way (Escape, a click outside) also says no. `answered` comes once
// per opening, after the dialog has begun to close.
Dialog {
    id: root

    property string message
    property string rejectText: "Avbryt"
    property string acceptText

    readonly property alias rejectButton: reject
    readonly property alias acceptButton: accept

    signal answered(bool yes)

    property bool answerGiven: false

    function answer(yes: bool): void {
        if (answerGiven)
            return;
        answerGiven = true;
        close();
        answered(yes);
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    // Never narrower than a short question needs: a window not laid out yet has no width, and a
    // wrapping text without room feeds its height back into the dialog's.
    width: Math.max(280, Math.min(parent ? parent.width - 48 : 360, 400))
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 8
    bottomPadding: 12

    onAboutToShow: answerGiven = false
    onClosed: answer(false)

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.6)
    }

    background: Rectangle {
        color: Theme.surfaceContainerHigh
        radius: Theme.dialogRadius
    }

    header: Label {
        objectName: "title"
        text: root.title
        padding: 24
        bottomPadding: 8
        wrapMode: Text.Wrap
        font: Theme.headlineSmall.font
        color: Theme.headlineSmall.color
    }

    contentItem: Label {
        objectName: "message"
        text: root.message
        wrapMode: Text.Wrap
        font: Theme.bodyMedium.font
        color: Theme.withAlpha(Theme.onSurface, 0.8)
    }

    // The buttons' row is placed, not laid out, so its height never feeds back into the width.
    footer: Item {
        implicitHeight: buttons.implicitHeight + 24

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.top: parent.top
            spacing: 8

            TextButton {
                id: reject
                objectName: "rejectButton"
                anchors.verticalCenter: parent.verticalCenter
                text: root.rejectText
                onClicked: root.answer(false)
            }
            FilledButton {
                id: accept
                objectName: "acceptButton"
                anchors.verticalCenter: parent.verticalCenter
                text: root.acceptText
                onClicked: root.answer(true)
            }
        }
    }
}
