import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Lykoro

// A signed-in user without a profile picks the display name others will see.
Rectangle {
    id: root
    objectName: "onboardingScreen"

    readonly property alias controller: ctl

    color: Theme.page

    OnboardingController {
        id: ctl
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, form.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            width: Math.min(420, root.width - 48)
            x: (root.width - width) / 2
            y: Math.max(24, (flick.height - implicitHeight) / 2)
            spacing: 0

            Icon {
                objectName: "leafIcon"
                Layout.alignment: Qt.AlignHCenter
                name: "eco"
                size: 48
                color: Theme.tertiary
            }

            Label {
                objectName: "title"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                text: "Välj ditt namn"
                color: Theme.onSurface
                font.pixelSize: 24
                font.weight: 900
                horizontalAlignment: Text.AlignHCenter
            }

            Label {
                objectName: "explanation"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "Så här syns du för alla andra upptäckare i Lykoro. T.ex. \"little duck\"."
                color: Theme.withAlpha(Theme.onSurface, 0.7)
                font.pointSize: Theme.points(13.5)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.3
            }

            InputField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                Layout.topMargin: 28
                label: "Username"
                hint: "little duck"
                leadingIcon: "alternate_email"
                maximumLength: ctl.maxNameLength
                inputMethodHints: Qt.ImhNoPredictiveText
                text: ctl.name
                onTextEdited: ctl.name = text
                onAccepted: ctl.save()
                Component.onCompleted: forceActiveFocus()
            }

            FilledButton {
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: "Fortsätt"
                busy: ctl.busy
                onClicked: ctl.save()
            }

            Label {
                objectName: "errorText"
                Layout.fillWidth: true
                Layout.topMargin: 14
                visible: ctl.error !== ""
                text: ctl.error
                color: Theme.error
                font.pointSize: Theme.points(12.5)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Label {
                objectName: "signedInAs"
                Layout.fillWidth: true
                Layout.topMargin: 28
                text: ctl.signedInAs
                color: Theme.withAlpha(Theme.onSurface, 0.5)
                font.pointSize: Theme.points(11.5)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
