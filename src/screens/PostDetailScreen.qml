pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lykoro

// One discovery on a page of its own: the media across the column, the like row, caption, tags,
// place and time, then the comments; the field for a new comment stays at the bottom. The like
// state and count are those the opener held when it opened the page; from then on the page
// keeps its own.
Page {
    id: root
    objectName: "postDetailScreen"

    // The Post shown, and its like state when the page was opened.
    property var post
    property bool liked: false
    property int likeCount: 0

    readonly property alias controller: ctl
    readonly property alias commentField: field
    readonly property alias list: scroller
    // The widest the page's column gets in a wide window.
    readonly property real columnWidth: 600
    readonly property color likedColor: "#E05B88"
    // The comment field grows with its text up to this many lines, then scrolls.
    readonly property int fieldMaxLines: 4

    readonly property var shownPost: ctl.post
    readonly property bool isVideo: shownPost ? shownPost.isVideo : false
    readonly property string caption: shownPost ? shownPost.caption : ""
    readonly property string placeName: shownPost ? shownPost.placeName : ""
    readonly property var tags: shownPost ? shownPost.tags : []

    background: Rectangle {
        color: Theme.page
    }

    PostDetailController {
        id: ctl
        post: root.post
        liked: root.liked
        likeCount: root.likeCount
        onPhotoRequested: (imageUrl, caption) => Navigation.openPhoto(imageUrl, caption)
    }

    // One comment: avatar, name and age on a line, the text below; on the signed-in user's own
    // comment a cross that deletes it at once.
    component CommentTile: Item {
        id: tile

        // A comment as the controller lists it: id, username, body, createdAt, own.
        required property var comment
        signal deleteClicked()

        implicitHeight: Math.max(tileAvatar.height, tileText.implicitHeight) + 16

        Avatar {
            id: tileAvatar
            objectName: "commentAvatar"
            x: 16
            y: 8
            size: 32
            name: tile.comment.username
        }

        Column {
            id: tileText
            anchors.left: tileAvatar.right
            anchors.leftMargin: 12
            anchors.right: deleteButton.left
            anchors.rightMargin: deleteButton.visible ? 0 : 16
            y: 8
            spacing: 2

            Row {
                width: parent.width
                spacing: 8

                Text {
                    id: commentAuthor
                    objectName: "commentAuthor"
                    width: Math.min(implicitWidth, parent.width - commentAge.implicitWidth - parent.spacing)
                    text: "@" + tile.comment.username
                    elide: Text.ElideRight
                    color: Theme.onSurface
                    font.family: Theme.titleSmall.font.family
                    font.pixelSize: Theme.titleSmall.font.pixelSize
                    font.weight: Font.Bold
                }
                Text {
                    id: commentAge
                    objectName: "commentAge"
                    anchors.baseline: commentAuthor.baseline
                    text: Fmt.agoAt(tile.comment.createdAt, MinuteClock.now)
                    color: Theme.withAlpha(Theme.onSurface, 0.5)
                    font: Theme.bodySmall.font
                }
            }
            Text {
                objectName: "commentBody"
                width: parent.width
                text: tile.comment.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurface
                font: Theme.bodyMedium.font
            }
        }

        // Only on the own comment; no tool tip.
        IconButton {
            id: deleteButton
            objectName: "deleteCommentButton"
            anchors.right: parent.right
            anchors.rightMargin: 4
            y: 2
            visible: tile.comment.own === true
            width: visible ? implicitWidth : 0
            implicitWidth: 36
            implicitHeight: 36
            padding: 6
            iconName: "close"
            iconColor: Theme.withAlpha(Theme.onSurface, 0.5)
            Accessible.name: "Ta bort kommentaren"
            onClicked: tile.deleteClicked()
        }
    }

    header: AppBar {
        title: ctl.title
        showBack: true
        backToolTip: "Tillbaka"
        onBackClicked: Navigation.back()
    }

    Flickable {
        id: scroller
        objectName: "detailList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: Math.round((scroller.width - width) / 2)
            width: Math.min(scroller.width, root.columnWidth)

            // The media as a square across the column.
            Item {
                id: media
                objectName: "media"
                width: parent.width
                height: width

                // Decoded at the shown size, in steps so a small change of width keeps the
                // picture; never before the size is known (that would decode the whole file).
                readonly property int decodeSide: width > 0 ? Math.ceil(width * Screen.devicePixelRatio / 64) * 64 : 0

                Rectangle {
                    anchors.fill: parent
                    visible: root.isVideo || photo.status === Image.Error
                    color: root.isVideo ? "black" : Theme.surface
                }

                // The full image, never the thumbnail.
                Image {
                    id: photo
                    objectName: "photo"
                    anchors.fill: parent
                    visible: !root.isVideo
                    source: !root.isVideo && root.shownPost && media.decodeSide > 0 ? root.shownPost.imageUrl : ""
                    sourceSize.width: media.decodeSide
                    sourceSize.height: media.decodeSide
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                    autoTransform: true
                    smooth: true
                }

                Icon {
                    objectName: "brokenImage"
                    anchors.centerIn: parent
                    visible: !root.isVideo && photo.status === Image.Error
                    name: "broken_image"
                    size: 64
                    color: Theme.withAlpha(Theme.onSurface, 0.3)
                }

                Icon {
                    objectName: "playSymbol"
                    anchors.centerIn: parent
                    visible: root.isVideo
                    name: "play_circle_filled"
                    size: 80
                    color: Theme.withAlpha(Theme.primary, 0.9)
                }

                MouseArea {
                    objectName: "mediaTapArea"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    Accessible.role: Accessible.Button
                    Accessible.name: root.isVideo ? "Spela upp videon" : "Visa bilden"
                    onClicked: ctl.openMedia()
                }
            }

            // The like row.
            Row {
                x: 4
                height: 52
                spacing: 0

                IconButton {
                    objectName: "likeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: ctl.liked ? "favorite" : "favorite_border"
                    iconColor: ctl.liked ? root.likedColor : Theme.onSurface
                    Accessible.name: ctl.liked ? "Sluta gilla" : "Gilla"
                    onClicked: ctl.toggleLike()
                }
                Text {
                    objectName: "likeCount"
                    anchors.verticalCenter: parent.verticalCenter
                    text: ctl.likeText
                    color: Theme.onSurface
                    font.family: Theme.bodyMedium.font.family
                    font.pixelSize: Theme.bodyMedium.font.pixelSize
                    font.weight: Font.DemiBold
                }
            }

            Text {
                objectName: "caption"
                x: 16
                width: parent.width - 32
                visible: root.caption !== ""
                text: root.caption
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurface
                font: Theme.bodyMedium.font
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.45
                bottomPadding: 10
            }

            Flow {
                objectName: "tagRow"
                x: 16
                width: parent.width - 32
                visible: root.tags.length > 0
                spacing: 6
                bottomPadding: 10

                Repeater {
                    model: root.tags
                    TagChip {
                        required property string modelData
                        tag: modelData
                    }
                }
            }

            // The place (when there is one) and the full time, without a separator between.
            Item {
                id: placeTime
                objectName: "placeTimeRow"
                x: 16
                width: parent.width - 32
                height: 24

                readonly property bool hasPlace: root.placeName !== ""

                Icon {
                    id: placeIcon
                    objectName: "placeIcon"
                    visible: placeTime.hasPlace
                    name: "place"
                    size: 16
                    color: Theme.tertiary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: placeText
                    objectName: "placeName"
                    visible: placeTime.hasPlace
                    anchors.left: placeIcon.right
                    anchors.leftMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    // The time keeps its room; the place gives way.
                    width: Math.max(0, Math.min(implicitWidth, placeTime.width - placeIcon.width - 4 - 12 - timeRow.width))
                    text: root.placeName
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.withAlpha(Theme.onSurface, 0.75)
                    font: Theme.bodySmall.font
                }
                Row {
                    id: timeRow
                    anchors.left: placeTime.hasPlace ? placeText.right : parent.left
                    anchors.leftMargin: placeTime.hasPlace ? 12 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Icon {
                        name: "schedule"
                        size: 16
                        color: Theme.withAlpha(Theme.onSurface, 0.6)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "time"
                        text: root.shownPost ? Fmt.full(root.shownPost.createdAt) : ""
                        color: Theme.withAlpha(Theme.onSurface, 0.6)
                        font: Theme.bodySmall.font
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }

            Item {
                width: parent.width
                height: 12
            }
            Rectangle {
                objectName: "divider"
                width: parent.width
                height: 1
                color: Theme.outline
            }

            Text {
                objectName: "commentsHeading"
                x: 16
                width: parent.width - 32
                topPadding: 14
                bottomPadding: 6
                text: "Kommentarer"
                color: Theme.withAlpha(Theme.onSurface, 0.8)
                font.family: Theme.titleSmall.font.family
                font.pixelSize: Theme.titleSmall.font.pixelSize
                font.weight: Font.Black
            }

            Item {
                objectName: "commentsLoading"
                visible: ctl.loading
                width: parent.width
                height: 72
                BusyIndicator {
                    anchors.centerIn: parent
                    implicitWidth: 36
                    implicitHeight: 36
                    running: parent.visible
                    Material.accent: Theme.primary
                }
            }

            Text {
                objectName: "noComments"
                visible: !ctl.loading && ctl.comments.length === 0
                x: 16
                width: parent.width - 32
                topPadding: 8
                bottomPadding: 8
                text: "Inga kommentarer än — bli först!"
                wrapMode: Text.Wrap
                color: Theme.withAlpha(Theme.onSurface, 0.55)
                font: Theme.bodyMedium.font
            }

            Repeater {
                objectName: "commentTiles"
                model: ctl.loading ? [] : ctl.comments
                CommentTile {
                    required property var modelData
                    objectName: "commentTile"
                    width: column.width
                    comment: modelData
                    onDeleteClicked: ctl.deleteComment(modelData.id)
                }
            }
        }
    }

    // The field for a new comment, fixed below the list.
    footer: Rectangle {
        implicitHeight: inputRow.implicitHeight + 16
        color: Theme.page

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.outline
        }

        RowLayout {
            id: inputRow
            objectName: "inputRow"
            x: Math.round((parent.width - width) / 2)
            y: 8
            width: Math.min(parent.width, root.columnWidth) - 24
            spacing: 8

            // The text area grows from one line to fieldMaxLines, then scrolls within itself.
            Rectangle {
                objectName: "fieldBox"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: Math.min(field.implicitHeight, field.maxHeight)
                radius: Theme.fieldRadius
                color: Theme.surfaceContainerHigh
                border.width: field.activeFocus ? Theme.fieldFocusedBorderWidth : Theme.fieldBorderWidth
                border.color: field.activeFocus ? Theme.primary : Theme.outline

                Flickable {
                    id: fieldView
                    anchors.fill: parent
                    anchors.margins: parent.border.width
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: fieldView.contentHeight > fieldView.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                    }

                    // Keeps the cursor's line in view while typing past the last shown line.
                    function keepVisible(r: rect): void {
                        if (r.y < contentY)
                            contentY = r.y;
                        else if (r.y + r.height > contentY + height)
                            contentY = r.y + r.height - height;
                    }

                    TextArea.flickable: TextArea {
                        id: field
                        objectName: "commentField"

                        readonly property real lineHeight: fontMetrics.lineSpacing
                        readonly property real maxHeight: root.fieldMaxLines * lineHeight + topPadding + bottomPadding

                        FontMetrics {
                            id: fontMetrics
                            font: field.font
                        }

                        text: ctl.draft
                        onTextChanged: ctl.draft = text
                        placeholderText: "Skriv en kommentar..."
                        placeholderTextColor: Theme.withAlpha(Theme.onSurface, Theme.hintOpacity)
                        wrapMode: TextArea.Wrap
                        textFormat: TextEdit.PlainText
                        font: Theme.bodyLarge.font
                        color: Theme.onSurface
                        selectionColor: Theme.withAlpha(Theme.primary, 0.35)
                        selectedTextColor: Theme.onSurface
                        Material.accent: Theme.primary
                        leftPadding: Theme.fieldPaddingHorizontal
                        rightPadding: Theme.fieldPaddingHorizontal
                        topPadding: 12
                        bottomPadding: 12
                        background: null
                        // No hint that forbids capitals: input methods that start sentences with
                        // a capital do so. A desktop keyboard has none; Qt offers no stronger hint.
                        inputMethodHints: Qt.ImhNone
                        onCursorRectangleChanged: fieldView.keepVisible(cursorRectangle)

                        // Enter sends; Shift+Enter starts a new line, as in desktop chat programs.
                        Keys.onPressed: event => {
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && !(event.modifiers & Qt.ShiftModifier)) {
                                event.accepted = true;
                                ctl.send();
                            }
                        }
                    }
                }
            }

            // A filled round button; while a comment is sent it takes no clicks and shows a small
            // black ring instead of its symbol, on its fill so that the ring stays visible.
            Button {
                id: sendButton
                objectName: "sendButton"
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 44
                implicitHeight: 44
                padding: 0
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                enabled: !ctl.sending
                focusPolicy: Qt.TabFocus
                Accessible.name: "Skicka"
                onClicked: ctl.send()

                contentItem: Item {
                    Icon {
                        objectName: "sendIcon"
                        anchors.centerIn: parent
                        visible: !ctl.sending
                        name: "send"
                        size: 22
                        color: "black"
                    }
                    Spin {
                        objectName: "sendSpin"
                        anchors.centerIn: parent
                        visible: ctl.sending
                        running: ctl.sending
                        color: "black"
                    }
                }

                background: Rectangle {
                    radius: width / 2
                    color: sendButton.enabled || ctl.sending ? Theme.primary : Theme.withAlpha(Theme.onSurface, 0.12)

                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: Qt.rgba(0, 0, 0, sendButton.down ? 0.16 : (sendButton.hovered || sendButton.visualFocus) ? 0.08 : 0)
                    }
                }
            }
        }
    }
}
