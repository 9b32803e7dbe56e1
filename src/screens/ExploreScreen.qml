pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lykoro

// Named places near a typed place or the device's own position: the place field, the radius
// chips, the search button, a status line and the found places nearest first, each of which
// opens on the web map in the browser.
Page {
    id: root
    objectName: "exploreScreen"

    readonly property alias controller: ctl
    readonly property alias list: list
    readonly property alias field: field
    // The widest the controls and cards get in a wide window.
    readonly property real columnWidth: 600

    // Opens an address outside the application; tests may catch the addresses through the
    // desktop's URL handlers.
    function openExternally(address: string): void {
        if (address !== "")
            Qt.openUrlExternally(address);
    }

    // One radius to choose: its label, tinted with the primary colour while it is chosen.
    component RadiusChip: AbstractButton {
        id: chip

        property bool selected: false

        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: 32
        leftPadding: 12
        rightPadding: 12
        topPadding: 0
        bottomPadding: 0
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.RadioButton
        Accessible.checked: selected
        Accessible.name: text

        contentItem: Label {
            text: chip.text
            color: chip.selected ? Theme.primary : Theme.onSurface
            font.family: Theme.labelLarge.font.family
            font.pixelSize: Theme.labelLarge.font.pixelSize
            // One weight for both states, so a chip keeps its width when chosen.
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            objectName: "chipBackground"
            radius: 8
            color: chip.selected ? Theme.withAlpha(Theme.primary, 0.22) : "transparent"
            border.width: 1
            border.color: chip.selected ? Theme.withAlpha(Theme.primary, 0.8) : Theme.outline

            MaterialRipple {
                anchors.fill: parent
                clipRadius: 8
                pressed: chip.pressed
                anchor: chip
                active: chip.down || chip.visualFocus || chip.hovered
                color: Theme.withAlpha(Theme.onSurface, 0.1)
            }
        }
    }

    // The search button's content: the icon, or the spinner while busy, before the label.
    component FindButtonContent: Item {
        id: findContent

        property string text
        property font font
        property color color
        property bool busy

        implicitWidth: buttonRow.implicitWidth
        implicitHeight: Math.max(buttonLabel.implicitHeight, Theme.iconSize)

        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: 8

            Item {
                width: Theme.iconSize
                height: Theme.iconSize
                anchors.verticalCenter: parent.verticalCenter

                Icon {
                    objectName: "findIcon"
                    anchors.centerIn: parent
                    visible: !findContent.busy
                    name: "explore"
                    color: findContent.color
                }
                Spin {
                    objectName: "findSpin"
                    anchors.centerIn: parent
                    visible: findContent.busy
                    running: visible
                    color: findContent.color
                }
            }
            Label {
                id: buttonLabel
                objectName: "findLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: findContent.text
                font: findContent.font
                color: findContent.color
            }
        }
    }

    background: Rectangle {
        color: Theme.page
    }

    StackView.onRemoved: ctl.close()
    Component.onDestruction: ctl.close()

    ExploreController {
        id: ctl
    }

    header: AppBar {
        title: "Utforska i närheten"
        showBack: true
        backToolTip: "Tillbaka"
        onBackClicked: Navigation.back()
    }

    ColumnLayout {
        id: controls
        width: Math.min(root.width - 32, root.columnWidth)
        x: Math.round((root.width - width) / 2)
        y: 8
        spacing: 0

        InputField {
            id: field
            objectName: "addressField"
            Layout.fillWidth: true
            label: "Adress eller plats"
            hint: "Birka, Björkö"
            leadingIcon: "search"
            rightPadding: Theme.fieldPaddingHorizontal + myLocationButton.width
            text: ctl.addressText
            onTextEdited: ctl.addressText = text
            // Enter searches, also while a search runs.
            onAccepted: ctl.search()

            IconButton {
                id: myLocationButton
                objectName: "myLocationButton"
                anchors.right: parent.right
                anchors.rightMargin: 4
                y: field.topInset + (field.height - field.topInset - height) / 2
                iconName: "my_location"
                iconColor: Theme.primary
                toolTipText: "Använd min plats"
                enabled: !ctl.busy
                onClicked: ctl.useMyLocation()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 8

            Label {
                objectName: "radiusLabel"
                text: "Radie:"
                color: Theme.onSurface
                font: Theme.bodyMedium.font
            }
            Repeater {
                objectName: "radiusChips"
                model: ctl.radiusChoices

                RadiusChip {
                    required property int modelData

                    objectName: "radiusChip" + modelData
                    text: modelData + " km"
                    selected: ctl.radiusKm === modelData
                    onClicked: ctl.radiusKm = modelData
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }

        FilledButton {
            id: findButton
            objectName: "findButton"
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: ctl.busy ? "Söker..." : "Hitta platser"
            busy: ctl.busy
            onClicked: ctl.search()

            contentItem: FindButtonContent {
                text: findButton.text
                font: findButton.font
                color: findButton.contentColor
                busy: ctl.busy
            }
        }

        Label {
            objectName: "statusText"
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: ctl.status !== ""
            text: ctl.status
            wrapMode: Text.Wrap
            color: Theme.withAlpha(Theme.onSurface, 0.7)
            font.family: Theme.bodySmall.font.family
            font.pixelSize: Theme.bodySmall.font.pixelSize
            font.weight: Font.DemiBold
        }

        Label {
            objectName: "originText"
            Layout.fillWidth: true
            Layout.topMargin: 4
            visible: ctl.hasOrigin
            text: "Runt: " + ctl.originLabel
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Theme.withAlpha(Theme.onSurface, 0.5)
            font.family: Theme.labelSmall.font.family
            font.pixelSize: Theme.labelSmall.font.pixelSize
        }
    }

    ListView {
        id: list
        objectName: "resultList"

        // Below the controls, to the bottom of the page.
        width: parent.width
        y: controls.y + controls.height + 8
        height: parent.height - y
        clip: true
        model: ctl.results
        spacing: 8
        topMargin: 4
        bottomMargin: 16
        ScrollBar.vertical: ScrollBar {}

        delegate: Card {
            id: card

            required property var modelData

            x: Math.round((ListView.view.width - width) / 2)
            width: Math.min(ListView.view.width - 32, root.columnWidth)
            padding: 12
            objectName: "placeCard"

            // What the card shows, for tests and tools.
            readonly property string name: modelData.name
            readonly property string detail: modelData.detail

            contentItem: RowLayout {
                spacing: 12

                Rectangle {
                    objectName: "placeBadge"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 20
                    color: Theme.withAlpha(Theme.primary, 0.15)

                    Icon {
                        anchors.centerIn: parent
                        name: "place"
                        color: Theme.primary
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 2

                    Label {
                        objectName: "placeName"
                        Layout.fillWidth: true
                        text: card.modelData.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.onSurface
                        font.family: Theme.bodyLarge.font.family
                        font.pixelSize: Theme.bodyLarge.font.pixelSize
                        font.weight: Font.Bold
                    }
                    Label {
                        objectName: "placeDetail"
                        Layout.fillWidth: true
                        text: card.modelData.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.withAlpha(Theme.onSurface, 0.7)
                        font: Theme.bodySmall.font
                    }
                }

                IconButton {
                    objectName: "mapButton"
                    Layout.alignment: Qt.AlignVCenter
                    iconName: "map"
                    iconColor: Theme.primary
                    toolTipText: "Visa på karta"
                    onClicked: root.openExternally(card.modelData.mapUrl)
                }
            }
        }
    }
}
