import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// Asks whether a post goes to the trash. Made on demand over the window's overlay and gone
// once closed. It outlives the card that asked: `card` and its `actions` turn null when that
// card is destroyed (the list replaced under the dialog), and then "Flytta" does nothing.
Dialog {
    id: root
    objectName: "trashConfirmDialog"

    // The card that asked; null once it is gone.
    property Item card

    // What moves the post: the card's own, so that its answer reaches the card.
    property PostActions actions
    property var post

    readonly property alias cancelButton: cancel
    readonly property alias confirmButton: confirm

    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 400)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 8
    bottomPadding: 12
    title: "Flytta till papperskorgen?"

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.6)
    }

    background: Rectangle {
        color: Theme.surfaceContainerHigh
        radius: 24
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
        text: "Du kan återställa den därifrån."
        wrapMode: Text.Wrap
        font: Theme.bodyMedium.font
        color: Theme.withAlpha(Theme.onSurface, 0.8)
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 24
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.top: parent.top
            spacing: 8

            TextButton {
                id: cancel
                objectName: "cancelButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Avbryt"
                onClicked: root.reject()
            }
            FilledButton {
                id: confirm
                objectName: "confirmButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Flytta"
                onClicked: root.accept()
            }
        }
    }

    onAccepted: {
        // Only a card still on screen moves its post.
        if (card && card.parent && actions)
            actions.moveToTrash(post);
    }
    onClosed: destroy()
}
