pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import Lykoro

// The form for a new discovery, in one scrolling column: the media square with its two choose
// buttons, the caption, the tags, the place, the message line and the publish button. A photo
// or video file can also be dropped onto the page, and a picture pasted with Ctrl+V. The page
// closes itself once the discovery is published.
Page {
    id: root
    objectName: "createPostScreen"

    readonly property alias controller: ctl
    readonly property alias captionField: captionArea
    readonly property alias tagField: tagField
    readonly property alias placeField: placeField
    readonly property alias photoDialog: photoDialog
    readonly property alias videoDialog: videoDialog
    readonly property alias dropArea: dropArea
    readonly property alias list: scroller
    // The widest the form gets in a wide window.
    readonly property real columnWidth: 600
    // The caption starts at this many lines and grows to the larger, then scrolls.
    readonly property int captionMinLines: 2
    readonly property int captionMaxLines: 4

    background: Rectangle {
        color: Theme.page
    }

    CreatePostController {
        id: ctl
        // Decoded at the shown size, in steps so that a small change of width keeps the picture.
        previewSide: preview.width > 0 ? Math.ceil(preview.width * Screen.devicePixelRatio / 64) * 64 : 0
        onCloseRequested: {
            if (root.StackView.status === StackView.Active)
                Navigation.back();
        }
    }

    // Leaving the page, by its back control or by publishing: late answers change nothing.
    StackView.onDeactivating: ctl.close()
    StackView.onRemoved: ctl.close()

    FileDialog {
        id: photoDialog
        objectName: "photoDialog"
        title: "Välj foto"
        fileMode: FileDialog.OpenFile
        nameFilters: ctl.photoNameFilters
        onAccepted: ctl.pickImageFile(selectedFile)
    }

    FileDialog {
        id: videoDialog
        objectName: "videoDialog"
        title: "Välj video"
        fileMode: FileDialog.OpenFile
        nameFilters: ctl.videoNameFilters
        onAccepted: ctl.pickVideoFile(selectedFile)
    }

    // The fields follow the controller also after their text was set from elsewhere (which
    // ends a plain binding): a place found, a tags field cleared.
    Connections {
        target: ctl
        function onCaptionChanged(): void {
            if (captionArea.text !== ctl.caption)
                captionArea.text = ctl.caption;
        }
        function onTagInputChanged(): void {
            if (tagField.text !== ctl.tagInput)
                tagField.text = ctl.tagInput;
        }
        function onPlaceTextChanged(): void {
            if (placeField.text !== ctl.placeText)
                placeField.text = ctl.placeText;
        }
    }

    // Ctrl+V outside the text fields (they paste text themselves) takes the clipboard's picture.
    Shortcut {
        objectName: "pasteShortcut"
        sequences: ["Ctrl+V", "Shift+Ins"]
        enabled: root.StackView.status === StackView.Active
        onActivated: ctl.pasteImage()
    }

    // A pill in black at 60 % holding a small white icon and label.
    component Badge: Rectangle {
        id: badge

        property string icon
        property string label

        implicitWidth: badgeRow.implicitWidth + 20
        implicitHeight: badgeRow.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.6)

        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: badge.icon
                size: 16
                color: "white"
            }
            Text {
                objectName: "badgeLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: badge.label
                color: "white"
                font.family: Theme.bodySmall.font.family
                font.pixelSize: Theme.bodySmall.font.pixelSize
                font.weight: Font.DemiBold
            }
        }
    }

    // An outlined button with an icon before its label.
    component PickButton: Button {
        id: pick

        property string iconName

        font: Theme.labelLarge.font
        topInset: 0
        bottomInset: 0
        leftPadding: 12
        rightPadding: 16
        Material.elevation: 0

        contentItem: Row {
            spacing: 8

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: pick.iconName
                size: 20
                color: Theme.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: pick.text
                font.family: pick.font.family
                font.pixelSize: pick.font.pixelSize
                font.weight: pick.font.weight
                color: Theme.primary
            }
        }

        background: Rectangle {
            implicitWidth: 64
            implicitHeight: 44
            radius: Theme.buttonRadius
            color: "transparent"
            border.width: 1
            border.color: Theme.outline

            MaterialRipple {
                anchors.fill: parent
                clipRadius: Theme.buttonRadius
                pressed: pick.pressed
                anchor: pick
                active: pick.enabled && (pick.down || pick.visualFocus || pick.hovered)
                color: Theme.withAlpha(Theme.primary, 0.14)
            }
        }
    }

    // One tag with its delete control, in the tag's colour.
    component RemovableTag: Rectangle {
        id: chip

        required property string tag
        readonly property color tagColor: Fmt.tagColor(tag)
        signal removeClicked()

        implicitWidth: chipLabel.implicitWidth + removeControl.width + 16
        implicitHeight: Math.max(chipLabel.implicitHeight + 8, 28)
        radius: height / 2
        color: Theme.withAlpha(tagColor, 0.14)
        border.width: 1
        border.color: Theme.withAlpha(tagColor, 0.5)

        Text {
            id: chipLabel
            objectName: "tagLabel"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: chip.tag
            color: chip.tagColor
            font.family: Theme.bodySmall.font.family
            font.pixelSize: Theme.bodySmall.font.pixelSize
            font.weight: Font.Bold
        }

        AbstractButton {
            id: removeControl
            objectName: "removeTagButton"
            anchors.left: chipLabel.right
            anchors.leftMargin: 2
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            Accessible.name: "Ta bort " + chip.tag
            onClicked: chip.removeClicked()
            contentItem: Icon {
                name: "cancel"
                size: 16
                color: chip.tagColor
            }
        }
    }

    header: AppBar {
        title: "Ny upptäckt"
        showBack: true
        backToolTip: "Tillbaka"
        onBackClicked: Navigation.back()
    }

    Flickable {
        id: scroller
        objectName: "formList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: Math.round((scroller.width - width) / 2)
            y: 8
            width: Math.min(scroller.width, root.columnWidth) - 32
            spacing: 16

            // The chosen media, or an invitation to choose some.
            Rectangle {
                id: preview
                objectName: "preview"
                width: parent.width
                height: width
                radius: Theme.cardRadius
                color: ctl.isVideo ? "black" : Theme.surfaceContainerHigh
                border.width: 1
                border.color: Theme.outline

                PhotoPreview {
                    id: photo
                    objectName: "photoPreview"
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: Math.max(0, Theme.cardRadius - 1)
                    visible: ctl.hasMedia && !ctl.isVideo
                    image: ctl.preview
                }

                Column {
                    objectName: "emptyPreview"
                    anchors.centerIn: parent
                    visible: !ctl.hasMedia
                    spacing: 8

                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "add_a_photo"
                        size: 64
                        color: Theme.withAlpha(Theme.onSurface, 0.4)
                    }
                    Text {
                        objectName: "emptyPreviewText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Foto eller video"
                        color: Theme.withAlpha(Theme.onSurface, 0.4)
                        font: Theme.bodyLarge.font
                    }
                }

                Icon {
                    objectName: "playSymbol"
                    anchors.centerIn: parent
                    visible: ctl.hasMedia && ctl.isVideo
                    name: "play_circle_filled"
                    size: 80
                    color: Theme.primary
                }

                Badge {
                    objectName: "videoBadge"
                    x: 12
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 12
                    visible: ctl.hasMedia && ctl.isVideo
                    icon: "videocam"
                    label: "Video vald"
                }

                // Shown while a file is dragged over the page that it would take.
                Rectangle {
                    objectName: "dropHint"
                    anchors.fill: parent
                    visible: dropArea.containsDrag
                    radius: parent.radius
                    color: Theme.withAlpha(Theme.primary, 0.18)
                    border.width: 2
                    border.color: Theme.primary
                }
            }

            Row {
                objectName: "pickRow"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12

                PickButton {
                    objectName: "pickPhotoButton"
                    text: "Välj foto"
                    iconName: "photo_library"
                    onClicked: photoDialog.open()
                }
                PickButton {
                    objectName: "pickVideoButton"
                    text: "Välj video"
                    iconName: "video_library"
                    onClicked: videoDialog.open()
                }
            }

            // The caption: an outlined box whose label sits on its top edge; it grows from
            // captionMinLines to captionMaxLines lines, then scrolls within itself.
            Item {
                id: captionBox
                objectName: "captionBox"
                width: parent.width
                height: captionFrame.y + captionFrame.height

                readonly property real lineHeight: captionMetrics.lineSpacing
                readonly property real padding: 14

                FontMetrics {
                    id: captionMetrics
                    font: captionArea.font
                }

                Rectangle {
                    id: captionFrame
                    y: 8
                    width: parent.width
                    height: Math.round(Math.max(root.captionMinLines * captionBox.lineHeight,
                                                Math.min(root.captionMaxLines * captionBox.lineHeight,
                                                         captionArea.contentHeight))) + 2 * captionBox.padding
                    radius: Theme.fieldRadius
                    color: Theme.surfaceContainerHigh
                    border.width: captionArea.activeFocus ? Theme.fieldFocusedBorderWidth : Theme.fieldBorderWidth
                    border.color: captionArea.activeFocus ? Theme.primary : Theme.outline

                    Flickable {
                        id: captionView
                        anchors.fill: parent
                        anchors.topMargin: captionBox.padding - captionArea.topPadding
                        anchors.bottomMargin: captionBox.padding - captionArea.bottomPadding
                        anchors.leftMargin: captionFrame.border.width
                        anchors.rightMargin: captionFrame.border.width
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds

                        function keepVisible(r: rect): void {
                            if (r.y < contentY)
                                contentY = r.y;
                            else if (r.y + r.height > contentY + height)
                                contentY = r.y + r.height - height;
                        }

                        TextArea.flickable: TextArea {
                            id: captionArea
                            objectName: "captionField"
                            text: ctl.caption
                            onTextChanged: ctl.caption = text
                            placeholderText: "Här är jag vid den gamla vikingabyn..."
                            placeholderTextColor: Theme.withAlpha(Theme.onSurface, Theme.hintOpacity)
                            wrapMode: TextArea.Wrap
                            textFormat: TextEdit.PlainText
                            font: Theme.bodyLarge.font
                            color: Theme.onSurface
                            selectionColor: Theme.withAlpha(Theme.primary, 0.35)
                            selectedTextColor: Theme.onSurface
                            Material.accent: Theme.primary
                            leftPadding: Theme.fieldPaddingHorizontal - captionFrame.border.width
                            rightPadding: Theme.fieldPaddingHorizontal - captionFrame.border.width
                            topPadding: 0
                            bottomPadding: 0
                            background: null
                            // Sentences start with a capital where an input method offers it;
                            // Qt has no stronger hint for that.
                            inputMethodHints: Qt.ImhNone
                            onCursorRectangleChanged: captionView.keepVisible(cursorRectangle)
                        }
                    }
                }

                // The label on the top edge, over a cut of the edge in the page's colour above
                // the edge's middle and the field's colour below it.
                Rectangle {
                    x: 12
                    y: Math.round(captionFrame.y - height / 2)
                    width: captionLabel.width + 8
                    height: Math.round(captionLabel.height)
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Theme.page }
                        GradientStop { position: 0.499; color: Theme.page }
                        GradientStop { position: 0.501; color: Theme.surfaceContainerHigh }
                        GradientStop { position: 1.0; color: Theme.surfaceContainerHigh }
                    }
                }
                Label {
                    id: captionLabel
                    objectName: "captionLabel"
                    x: 16
                    y: Math.round(captionFrame.y - height / 2)
                    text: "Berätta"
                    font.family: Theme.bodySmall.font.family
                    font.pixelSize: Math.round(Theme.bodyLarge.font.pixelSize * 0.75)
                    color: captionArea.activeFocus ? Theme.primary : Theme.onSurfaceVariant
                }
            }

            InputField {
                id: tagField
                objectName: "tagField"
                width: parent.width
                label: "Taggar"
                hint: "natur, historia, viking"
                leadingIcon: "local_offer"
                rightPadding: Theme.fieldPaddingHorizontal + 36
                text: ctl.tagInput
                onTextChanged: ctl.tagInput = text
                onAccepted: ctl.addTag(text)

                IconButton {
                    objectName: "addTagButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    y: tagField.topInset + (tagField.height - tagField.topInset - height) / 2
                    implicitWidth: 40
                    implicitHeight: 40
                    padding: 8
                    iconName: "add"
                    iconColor: Theme.primary
                    toolTipText: "Lägg till tagg"
                    onClicked: ctl.addTag()
                }
            }

            Flow {
                objectName: "tagChips"
                width: parent.width
                visible: ctl.tags.length > 0
                spacing: 6

                Repeater {
                    model: ctl.tags
                    RemovableTag {
                        required property string modelData
                        objectName: "tagChip"
                        tag: modelData
                        onRemoveClicked: ctl.removeTag(modelData)
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 4

                InputField {
                    id: placeField
                    objectName: "placeField"
                    width: parent.width
                    label: "Plats"
                    hint: "Birka, Björkö"
                    leadingIcon: "place"
                    rightPadding: Theme.fieldPaddingHorizontal + 36
                    text: ctl.placeText
                    onTextChanged: ctl.placeText = text

                    Item {
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        y: placeField.topInset + (placeField.height - placeField.topInset - height) / 2
                        width: 40
                        height: 40

                        Spin {
                            objectName: "locatingSpin"
                            anchors.centerIn: parent
                            visible: ctl.locating
                            running: ctl.locating
                            color: Theme.primary
                        }
                        IconButton {
                            objectName: "locationButton"
                            anchors.fill: parent
                            visible: !ctl.locating
                            padding: 8
                            iconName: "my_location"
                            iconColor: Theme.primary
                            toolTipText: "Hämta min plats"
                            onClicked: ctl.getLocation()
                        }
                    }
                }

                // The chosen photo's own position, never used without this button.
                Item {
                    objectName: "photoPlaceOffer"
                    width: parent.width
                    height: visible ? Math.max(offerText.implicitHeight, useButton.implicitHeight) : 0
                    visible: ctl.photoPlaceOffered

                    Icon {
                        id: offerIcon
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        name: "photo_camera"
                        size: 18
                        color: Theme.tertiary
                    }
                    Text {
                        id: offerText
                        objectName: "photoPlaceText"
                        anchors.left: offerIcon.right
                        anchors.leftMargin: 8
                        anchors.right: useButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: ctl.photoPlaceText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.withAlpha(Theme.onSurface, 0.8)
                        font: Theme.bodySmall.font
                    }
                    TextButton {
                        id: useButton
                        objectName: "usePhotoPlaceButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Använd fotots plats"
                        onClicked: ctl.usePhotoPlace()
                    }
                }
            }

            Text {
                objectName: "message"
                width: parent.width
                visible: ctl.message !== ""
                text: ctl.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
                font: Theme.bodySmall.font
            }

            FilledButton {
                id: publishButton
                objectName: "publishButton"
                width: parent.width
                busy: ctl.publishing
                text: ctl.publishing ? "Publicerar..." : "Publicera upptäckt"
                onClicked: ctl.post()

                contentItem: Item {
                    // The button is as wide as the form; the row is centred in this item, so
                    // sizing the item from its children's rectangle would be a binding loop.
                    implicitHeight: 24

                    Row {
                        anchors.centerIn: parent
                        spacing: 10

                        Item {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20

                            Icon {
                                objectName: "publishIcon"
                                anchors.centerIn: parent
                                visible: !ctl.publishing
                                name: "send"
                                size: 20
                                color: publishButton.contentColor
                            }
                            Spin {
                                objectName: "publishSpin"
                                anchors.centerIn: parent
                                visible: ctl.publishing
                                running: ctl.publishing
                            }
                        }
                        Label {
                            objectName: "publishLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: publishButton.text
                            font: publishButton.font
                            color: publishButton.contentColor
                        }
                    }
                }
            }
        }
    }

    // A photo or video file dropped anywhere on the page is chosen as its button would.
    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        onEntered: drag => {
            drag.accepted = drag.hasUrls && drag.urls.length === 1 && ctl.canTake(drag.urls[0]);
        }
        onDropped: drop => {
            if (drop.hasUrls && drop.urls.length === 1 && ctl.pickDropped(drop.urls[0]))
                drop.accept(Qt.CopyAction);
        }
    }
}
