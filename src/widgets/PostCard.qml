import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Lykoro

// One discovery in a list. It draws what its owner hands it and reports taps back by signals;
// likes, comments and reloads stay the owner's business. On its own it opens the media (a photo
// in the photo view, a video in the desktop's player) and, on the signed-in user's own post,
// moves the post to the trash after asking: from the header's trash button, or by swiping the
// card towards the trailing edge. The card always slides back; a trashed post leaves the list
// when the owner reloads it on `trashed`.
//
// Made for list delegates: the rare parts (trash button, swipe panel, video marks, spinner,
// broken-image symbol, the dialog) are made only when needed, and nothing here repaints or runs
// a timer of its own; the age follows the shared MinuteClock.
Item {
    id: root
    objectName: "postCard"

    // The Post shown.
    property var post
    property int likeCount: 0
    property bool liked: false
    property int commentCount: 0
    // The signed-in user's own post: trash button and swipe.
    property bool own: false
    // Whether the avatar and the name react to taps (the owner listens to userClicked).
    property bool userTappable: true

    signal likeClicked()
    signal commentClicked()
    signal userClicked()
    // The post is in the trash now; the owner reloads its list.
    signal trashed()

    // How far the card is pulled towards the trailing edge; past the threshold a release asks.
    property real swipeOffset: 0
    readonly property real swipeThreshold: width * 0.4
    // The open confirmation, if any.
    property T.Popup trashDialog: null

    readonly property bool isVideo: post ? post.isVideo : false
    readonly property string userName: post ? post.username : ""
    readonly property string caption: post ? post.caption : ""
    readonly property string placeName: post ? post.placeName : ""
    readonly property var tags: post ? post.tags : []
    readonly property color likedColor: "#E05B88"
    readonly property color actionColor: Theme.withAlpha(Theme.onSurface, 0.75)

    implicitWidth: 400
    implicitHeight: content.implicitHeight

    // Asks whether the post goes to the trash.
    function confirmTrash() {
        if (trashDialog || !own)
            return;
        trashDialog = TrashQuestion.ask(root.Overlay.overlay, root, actions, post);
        if (!trashDialog)
            slideBack();
    }
    // Any answer: the card slides back where it belongs.
    function trashDialogClosed() {
        trashDialog = null;
        slideBack();
    }
    function slideBack() {
        if (swipeOffset > 0 && !swipe.active)
            slideBackAnimation.start();
    }
    // The media tap: a video goes to the desktop's player (not waited for), a photo to the
    // photo view with the full image.
    function openMedia() {
        if (!post)
            return;
        if (isVideo)
            Qt.openUrlExternally(post.imageUrl);
        else
            Navigation.openPhoto(post.imageUrl, post.caption);
    }

    component ActionButton: Button {
        id: button

        property string iconName
        property color color: Theme.withAlpha(Theme.onSurface, 0.75)

        flat: true
        leftPadding: 10
        rightPadding: 12
        topInset: 2
        bottomInset: 2
        Material.foreground: color
        Accessible.name: text

        contentItem: Row {
            spacing: 6
            Icon {
                name: button.iconName
                color: button.color
                size: 20
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "label"
                text: button.text
                color: button.color
                font: Theme.labelLarge.font
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    component Badge: Rectangle {
        id: badge

        property string iconName
        property string text

        implicitWidth: badgeRow.implicitWidth + 16
        implicitHeight: badgeRow.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.6)

        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 4
            Icon {
                name: badge.iconName
                color: "white"
                size: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: badge.text
                color: "white"
                font.family: Theme.labelMedium.font.family
                font.pixelSize: 12
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    PostActions {
        id: actions
        onTrashed: root.trashed()
    }

    Connections {
        target: root.trashDialog
        function onClosed() {
            root.trashDialogClosed();
        }
    }

    // Behind the card while it is pulled: the trash, in the error colour.
    Loader {
        id: swipePanel
        objectName: "swipePanel"
        anchors.fill: parent
        active: root.own && root.swipeOffset > 0
        sourceComponent: Rectangle {
            radius: Theme.cardRadius
            color: Theme.withAlpha(Theme.error, 0.85)
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Icon {
                    name: "delete"
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "swipeLabel"
                    text: "Papperskorg"
                    color: "white"
                    font.family: Theme.labelLarge.font.family
                    font.pixelSize: Theme.labelLarge.font.pixelSize
                    font.weight: Font.Bold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    // The card itself. Only the middle of the card (the media) reaches its sides, so everything
    // drawn stays inside the rounded shape without clipping.
    Item {
        id: content
        x: root.swipeOffset
        width: root.width
        implicitHeight: column.implicitHeight

        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: Theme.surface
        }

        Column {
            id: column
            width: parent.width

            // Header: avatar, name and age, and on the own post the trash button.
            Item {
                id: header
                width: parent.width
                height: 60

                Rectangle {
                    id: avatar
                    objectName: "avatar"
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36
                    radius: 18
                    color: Theme.primary

                    Text {
                        objectName: "avatarLetter"
                        anchors.centerIn: parent
                        text: {
                            const first = [...root.userName][0];
                            return first ? first.toUpperCase() : "?";
                        }
                        color: Theme.onPrimary
                        font.family: Theme.titleMedium.font.family
                        font.pixelSize: 16
                        font.weight: Font.Bold
                    }
                }

                Column {
                    id: nameColumn
                    anchors.left: avatar.right
                    anchors.leftMargin: 10
                    anchors.right: trashLoader.left
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1

                    Text {
                        id: nameText
                        objectName: "userName"
                        width: Math.min(implicitWidth, parent.width)
                        text: "@" + root.userName
                        elide: Text.ElideRight
                        color: Theme.onSurface
                        font.family: Theme.titleSmall.font.family
                        font.pixelSize: Theme.titleSmall.font.pixelSize
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "age"
                        width: parent.width
                        text: root.post ? Fmt.agoAt(root.post.createdAt, MinuteClock.now) : ""
                        elide: Text.ElideRight
                        color: Theme.withAlpha(Theme.onSurface, 0.5)
                        font: Theme.bodySmall.font
                    }
                }

                // Avatar and name together are the way to the user.
                MouseArea {
                    objectName: "userTapArea"
                    x: avatar.x
                    width: nameColumn.x + nameText.width - x
                    height: parent.height
                    enabled: root.userTappable
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    Accessible.role: Accessible.Button
                    Accessible.name: nameText.text
                    Accessible.ignored: !enabled
                    onClicked: root.userClicked()
                }

                Loader {
                    id: trashLoader
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: active ? implicitWidth : 0
                    active: root.own
                    sourceComponent: IconButton {
                        objectName: "trashButton"
                        iconName: "delete_outline"
                        iconColor: Theme.withAlpha(Theme.onSurface, 0.6)
                        toolTipText: "Flytta till papperskorg"
                    }
                    onLoaded: (item as IconButton).clicked.connect(root.confirmTrash)
                }
            }

            // The media as a square across the card.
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
                    color: root.isVideo ? "black" : Theme.surface
                }

                Image {
                    id: photo
                    objectName: "photo"
                    anchors.fill: parent
                    visible: !root.isVideo
                    source: !root.isVideo && root.post && media.decodeSide > 0 ? root.post.displayImage : ""
                    sourceSize.width: media.decodeSide
                    sourceSize.height: media.decodeSide
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                    autoTransform: true
                    smooth: true
                }

                Loader {
                    objectName: "spinner"
                    anchors.centerIn: parent
                    active: photo.status === Image.Loading
                    sourceComponent: BusyIndicator {
                        implicitWidth: 36
                        implicitHeight: 36
                        padding: 0
                        Material.accent: Theme.primary
                        running: true
                    }
                }

                Loader {
                    objectName: "brokenImage"
                    anchors.centerIn: parent
                    active: !root.isVideo && photo.status === Image.Error
                    sourceComponent: Icon {
                        name: "broken_image"
                        size: 56
                        color: Theme.withAlpha(Theme.onSurface, 0.3)
                    }
                }

                Loader {
                    objectName: "videoMarks"
                    anchors.fill: parent
                    active: root.isVideo
                    sourceComponent: Item {
                        Icon {
                            objectName: "playSymbol"
                            anchors.centerIn: parent
                            name: "play_circle_filled"
                            size: 72
                            color: Theme.withAlpha(Theme.primary, 0.9)
                        }
                        Badge {
                            objectName: "videoBadge"
                            x: 10
                            y: 10
                            iconName: "videocam"
                            text: "Video"
                        }
                    }
                }

                MouseArea {
                    objectName: "mediaTapArea"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    Accessible.role: Accessible.Button
                    Accessible.name: root.isVideo ? "Spela upp videon" : "Visa bilden"
                    onClicked: root.openMedia()
                }
            }

            Item {
                width: parent.width
                height: 10
            }

            Text {
                objectName: "caption"
                x: 14
                width: parent.width - 28
                visible: root.caption !== ""
                text: root.caption
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurface
                font: Theme.bodyMedium.font
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.45
                bottomPadding: 8
            }

            Flow {
                objectName: "tagRow"
                x: 14
                width: parent.width - 28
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

            // Footer: the place (when there is one) and the full time.
            Item {
                id: footer
                x: 14
                width: parent.width - 28
                height: 24

                readonly property bool hasPlace: root.placeName !== ""

                Icon {
                    id: placeIcon
                    objectName: "placeIcon"
                    visible: footer.hasPlace
                    name: "place"
                    size: 16
                    color: Theme.tertiary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: placeText
                    objectName: "placeName"
                    visible: footer.hasPlace
                    anchors.left: placeIcon.right
                    anchors.leftMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    // The time keeps its room; the place gives way.
                    width: Math.max(0, Math.min(implicitWidth, footer.width - placeIcon.width - 4 - dot.width - 12 - timeRow.width))
                    text: root.placeName
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.withAlpha(Theme.onSurface, 0.75)
                    font: Theme.bodySmall.font
                }
                Text {
                    id: dot
                    objectName: "placeDot"
                    visible: footer.hasPlace
                    anchors.left: placeText.right
                    anchors.leftMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: "·"
                    color: Theme.withAlpha(Theme.onSurface, 0.4)
                    font: Theme.bodySmall.font
                }
                Row {
                    id: timeRow
                    anchors.left: footer.hasPlace ? dot.right : parent.left
                    anchors.leftMargin: footer.hasPlace ? 6 : 0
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
                        text: root.post ? Fmt.full(root.post.createdAt) : ""
                        color: Theme.withAlpha(Theme.onSurface, 0.6)
                        font: Theme.bodySmall.font
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }

            Item {
                width: parent.width
                height: 8
            }

            Rectangle {
                objectName: "divider"
                width: parent.width
                height: 1
                color: Theme.outline
            }

            Row {
                x: 4
                height: 48
                spacing: 4

                ActionButton {
                    objectName: "likeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: root.liked ? "favorite" : "favorite_border"
                    color: root.liked ? root.likedColor : root.actionColor
                    text: root.likeCount >= 1 ? String(root.likeCount) : "Gilla"
                    onClicked: root.likeClicked()
                }
                ActionButton {
                    objectName: "commentButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "chat_bubble_outline"
                    text: root.commentCount >= 1 ? String(root.commentCount) : "Kommentera"
                    onClicked: root.commentClicked()
                }
            }
        }

        // The border is drawn over the media, so it runs unbroken round the card.
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: "transparent"
            border.width: 1
            border.color: Theme.outline
        }
    }

    // The swipe: own posts only, sideways only (vertical drags stay with the list), and only
    // from the leading edge towards the trailing one.
    DragHandler {
        id: swipe
        target: null
        enabled: root.own
        xAxis.enabled: true
        yAxis.enabled: false
        acceptedButtons: Qt.LeftButton
        onActiveChanged: {
            if (active) {
                slideBackAnimation.stop();
            } else if (root.swipeOffset >= root.swipeThreshold && root.swipeThreshold > 0) {
                root.confirmTrash();
            } else {
                root.slideBack();
            }
        }
        onTranslationChanged: {
            if (active)
                root.swipeOffset = Math.max(0, Math.min(root.width, translation.x));
        }
    }

    NumberAnimation {
        id: slideBackAnimation
        target: root
        property: "swipeOffset"
        to: 0
        duration: 220
        easing.type: Easing.OutCubic
    }
}
