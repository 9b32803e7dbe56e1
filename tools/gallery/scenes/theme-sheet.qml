import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lykoro

// Every colour role of the dark scheme as a labelled swatch, the text styles, and every themed
// component in its normal, focused or pressed, and disabled states.
Item {
    id: sheet

    property int galleryWidth: 1260
    property int galleryHeight: 1180

    function readableOn(c) {
        const lum = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
        return lum > 0.45 ? "black" : "white";
    }

    component Caption: Label {
        color: Theme.onSurfaceVariant
        font: Theme.labelMedium.font
    }
    component Heading: StyledText {
        textStyle: Theme.titleMedium
        topPadding: 6
    }
    component StateRow: RowLayout {
        property string title
        default property alias cells: cellRow.data
        spacing: 12
        Layout.fillWidth: true
        Caption {
            text: parent.title
            Layout.preferredWidth: 84
            Layout.alignment: Qt.AlignVCenter
            wrapMode: Text.Wrap
        }
        Row {
            id: cellRow
            spacing: 16
            Layout.alignment: Qt.AlignVCenter
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 24

        // Colour roles.
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 540
            spacing: 8

            Heading { text: "Färgroller (mörk)" }

            Grid {
                columns: 3
                spacing: 4

                Repeater {
                    model: Theme.roleNames.concat(["page"])
                    delegate: Rectangle {
                        required property string modelData
                        readonly property color swatch: modelData === "page" ? Theme.page : Theme.roleColor(modelData)
                        width: 176
                        height: 44
                        radius: 6
                        color: swatch
                        border.width: 1
                        border.color: Theme.withAlpha(Theme.onSurface, 0.15)
                        Column {
                            anchors.fill: parent
                            anchors.margins: 6
                            Label {
                                text: modelData
                                color: sheet.readableOn(swatch)
                                font.pixelSize: 11
                                font.weight: 700
                                elide: Text.ElideRight
                                width: parent.width
                            }
                            Label {
                                text: swatch.toString().toUpperCase()
                                color: sheet.readableOn(swatch)
                                font.pixelSize: 11
                            }
                        }
                    }
                }
            }

            Heading { text: "Textstilar" }
            Repeater {
                model: ["headlineMedium", "headlineSmall", "titleLarge", "titleMedium", "labelLarge",
                        "bodyLarge", "bodyMedium", "bodySmall"]
                delegate: StyledText {
                    required property string modelData
                    textStyle: Theme[modelData]
                    text: modelData + " · Upptäckter åäö"
                }
            }
        }

        // Components.
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 10

            Heading { text: "Komponenter: normal · fokus/nedtryckt · avstängd" }

            AppBar {
                Layout.fillWidth: true
                title: "Upptäckter"
                showBack: true
                IconButton { iconName: "map" }
                IconButton { iconName: "more_vert" }
            }

            StateRow {
                title: "Textfält"
                InputField { width: 170; label: "E-post"; leadingIcon: "mail" }
                InputField {
                    id: focusedField
                    width: 170
                    label: "Bildtext"
                    hint: "Vad hittade du?"
                }
                InputField { width: 170; label: "Namn"; text: "Astrid"; enabled: false }
            }
            StateRow {
                title: "Textfält utan etikett"
                InputField { width: 170; hint: "Sök efter plats"; leadingIcon: "search" }
                InputField { width: 170; text: "Domkyrkan" }
                InputField { width: 170; hint: "Avstängt"; enabled: false }
            }
            StateRow {
                title: "Fylld knapp"
                FilledButton { text: "Skicka kod" }
                FilledButton { text: "Skicka kod"; down: true }
                FilledButton { text: "Skicka kod"; enabled: false }
            }
            StateRow {
                title: "Fylld knapp, upptagen"
                FilledButton { text: "Publicera upptäckt"; busy: true }
                FilledButton { text: "Publicera"; busy: true; enabled: false }
            }
            StateRow {
                title: "Textknapp"
                TextButton { text: "Avbryt" }
                TextButton { text: "Avbryt"; down: true }
                TextButton { text: "Avbryt"; enabled: false }
            }
            StateRow {
                title: "Ikonknapp"
                IconButton { iconName: "favorite_border" }
                IconButton { iconName: "favorite"; iconColor: "#E05B88"; down: true }
                IconButton { iconName: "delete"; enabled: false }
            }
            StateRow {
                title: "Ikoner"
                Repeater {
                    model: ["local_fire_department", "place", "photo_camera", "chat_bubble_outline",
                            "explore", "restore_from_trash", "logout"]
                    delegate: Icon { required property string modelData; name: modelData }
                }
                Icon { name: "local_fire_department"; color: Theme.primary; size: 32 }
            }
            StateRow {
                title: "Flytande knapp"
                Fab { iconName: "add" }
                Fab { iconName: "add"; down: true }
                Fab { iconName: "add"; enabled: false }
                Fab { iconName: "add_a_photo"; text: "Ny upptäckt" }
            }
            StateRow {
                title: "Kort"
                Card {
                    width: 300
                    height: 96
                    padding: 14
                    ColumnLayout {
                        anchors.fill: parent
                        StyledText { textStyle: Theme.titleMedium; text: "Runsten vid kyrkan" }
                        StyledText {
                            textStyle: Theme.bodyMedium
                            text: "Hittad i går, 3 gillningar"
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
                Card {
                    width: 140
                    height: 96
                    Spin { anchors.centerIn: parent; color: Theme.primary }
                }
            }
            StateRow {
                title: "Laddning"
                Rectangle {
                    width: 150
                    height: 110
                    radius: 8
                    clip: true
                    color: "transparent"
                    border.color: Theme.outline
                    Loading { anchors.fill: parent; anchors.margins: 1 }
                }
                Rectangle {
                    width: 64
                    height: 48
                    radius: Theme.buttonRadius
                    color: Theme.primary
                    Spin { anchors.centerIn: parent }
                }
            }
        }
    }

    MessageBar {
        id: bar
        duration: 600000
    }

    Component.onCompleted: {
        focusedField.forceActiveFocus();
        bar.show("Kunde inte hämta din position");
    }
}
