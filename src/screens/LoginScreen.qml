import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Lykoro

// Sign-in with a one-time code: first the e-mail address, then the code from the mail.
Rectangle {
    id: root
    objectName: "loginScreen"

    readonly property alias controller: ctl

    color: Theme.page

    LoginController {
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

            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 84
                implicitHeight: 84

                Rectangle {
                    id: badgeShape
                    anchors.fill: parent
                    radius: 20
                    visible: false
                }
                LinearGradient {
                    id: badge
                    objectName: "badge"
                    anchors.fill: parent
                    source: badgeShape
                    start: Qt.point(0, 0)
                    end: Qt.point(width, height)
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.primary }
                        GradientStop { position: 1; color: Theme.tertiary }
                    }
                    layer.enabled: true
                    layer.effect: DropShadow {
                        color: Theme.withAlpha(Theme.primary, 0.4)
                        radius: 18
                        samples: 37
                        verticalOffset: 8
                        horizontalOffset: 0
                    }
                }
                Icon {
                    anchors.centerIn: parent
                    name: "local_fire_department"
                    size: 44
                    color: "black"
                }
            }

            Label {
                objectName: "title"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 22
                text: "Lykoro"
                color: Theme.primary
                font.pixelSize: 30
                font.weight: 900
                font.letterSpacing: -0.5
            }

            Label {
                objectName: "subtitle"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: ctl.subtitle
                color: Theme.withAlpha(Theme.onSurface, 0.7)
                font.pointSize: Theme.points(13.5)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.3
            }

            // Address step.
            InputField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                Layout.topMargin: 28
                visible: !ctl.codeSent
                label: "E-post"
                hint: "namn@exempel.se"
                leadingIcon: "alternate_email"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
                                  | Qt.ImhNoAutoUppercase
                text: ctl.email
                onTextEdited: ctl.email = text
                onAccepted: ctl.sendCode()
                onVisibleChanged: if (visible) forceActiveFocus()
                Component.onCompleted: if (visible) forceActiveFocus()
            }

            FilledButton {
                objectName: "sendButton"
                Layout.fillWidth: true
                Layout.topMargin: 16
                visible: !ctl.codeSent
                text: "Skicka kod"
                busy: ctl.busy
                onClicked: ctl.sendCode()
            }

            // Code step.
            InputField {
                id: codeField
                objectName: "codeField"
                Layout.fillWidth: true
                Layout.topMargin: 28
                visible: ctl.codeSent
                label: "Engångskod"
                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                horizontalAlignment: TextInput.AlignHCenter
                // The spacing also follows the last digit; this keeps the digits centred.
                leftPadding: Theme.fieldPaddingHorizontal + 8
                font: Qt.font({ family: Theme.bodyLarge.font.family, pixelSize: 24, weight: 800,
                                letterSpacing: 8 })
                // The controller filters what is typed or pasted (white space dropped, digits
                // only, at most ctl.maxCodeLength); the field then shows what it kept.
                text: ctl.code
                onTextEdited: {
                    ctl.code = text;
                    if (text !== ctl.code) {
                        const cursor = cursorPosition - (text.length - ctl.code.length);
                        text = Qt.binding(function () { return ctl.code; });
                        cursorPosition = Math.max(0, Math.min(cursor, text.length));
                    }
                }
                onAccepted: ctl.verifyCode()
                onVisibleChanged: if (visible) forceActiveFocus()
            }

            FilledButton {
                objectName: "verifyButton"
                Layout.fillWidth: true
                Layout.topMargin: 16
                visible: ctl.codeSent
                text: "Logga in"
                busy: ctl.busy
                onClicked: ctl.verifyCode()
            }

            TextButton {
                objectName: "changeEmailButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                visible: ctl.codeSent
                enabled: !ctl.busy
                text: "Ändra e-post"
                onClicked: ctl.changeEmail()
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
        }
    }
}
