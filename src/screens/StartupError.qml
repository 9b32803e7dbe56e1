import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lykoro

// Why Lykoro could not start, with a close button. The text can be selected and copied, since
// it names the file or setting to fix.
Rectangle {
    id: root

    required property string message

    signal closeRequested

    color: Theme.page
    implicitWidth: 440
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        StyledText {
            objectName: "title"
            Layout.fillWidth: true
            textStyle: Theme.titleLarge
            color: Theme.onSurface
            text: "Lykoro kunde inte starta"
            wrapMode: Text.Wrap
        }

        // Scrolls when a long message does not fit the window.
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(message.implicitHeight, 420)
            contentWidth: availableWidth

            TextArea {
                id: message
                objectName: "message"
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: root.message
                color: Theme.onSurfaceVariant
                selectionColor: Theme.primaryContainer
                selectedTextColor: Theme.onPrimaryContainer
                font: Theme.bodyLarge.font
                padding: 0
                background: null
            }
        }

        FilledButton {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignRight
            text: "Stäng"
            focus: true
            onClicked: root.closeRequested()
            Keys.onEscapePressed: root.closeRequested()
        }
    }
}
