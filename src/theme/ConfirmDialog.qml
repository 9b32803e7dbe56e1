import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lykoro

// A modal question with two answers: a text button that says no and a filled button that says
// yes. Closing it any other way (Escape, a click outside) also says no. `answered` comes once
// per opening.
Dialog {
    id: root

    property string message
    property string rejectText: "Avbryt"
    property string acceptText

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
    width: Math.min(parent ? parent.width - 48 : 320, 360)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 16

    background: Rectangle {
        color: Theme.surfaceContainerHigh
        radius: Theme.dialogRadius
    }

    header: Label {
        objectName: "title"
        text: root.title
        visible: root.title !== ""
        padding: 24
        bottomPadding: 0
        font: Theme.titleLarge.font
        color: Theme.onSurface
        wrapMode: Text.Wrap
    }

    onAboutToShow: answerGiven = false
    onClosed: answer(false)

    Label {
        objectName: "message"
        width: parent.width
        text: root.message
        wrapMode: Text.Wrap
        color: Theme.withAlpha(Theme.onSurface, 0.8)
    }

    footer: RowLayout {
        spacing: 8

        Item {
            Layout.fillWidth: true
        }
        TextButton {
            objectName: "rejectButton"
            text: root.rejectText
            onClicked: root.answer(false)
        }
        FilledButton {
            objectName: "acceptButton"
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            text: root.acceptText
            onClicked: root.answer(true)
        }
    }
}
