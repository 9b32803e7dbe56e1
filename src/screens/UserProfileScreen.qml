pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// One user's discoveries, newest first, under a header with the user's initial, name and
// number of discoveries. Cards here do not lead to the user again; the comment button opens
// the post, and the list is read again when that page closes.
Page {
    id: root
    objectName: "userProfileScreen"

    // Whose discoveries are listed, and the name shown for them.
    property string userId
    property string username

    readonly property alias controller: ctl
    readonly property alias list: list
    // The widest a card gets in a wide window, as in the feed.
    readonly property real columnWidth: 600

    function openPost(card: PostCard): void {
        // Taken now: the page shows the like state of the moment it was opened.
        Navigation.openPostDetail(card.post, card.liked, card.likeCount, function () {
            if (ctl)
                ctl.load();
        });
    }

    background: Rectangle {
        color: Theme.page
    }

    UserProfileController {
        id: ctl
        userId: root.userId
        username: root.username
    }

    header: AppBar {
        title: ctl.title
        showBack: true
        backToolTip: "Tillbaka"
        onBackClicked: Navigation.back()
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: ctl.loading
        running: visible
        Material.accent: Theme.primary
    }

    Label {
        objectName: "emptyText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 48)
        visible: !ctl.loading && ctl.count === 0
        text: ctl.emptyText
        color: Theme.withAlpha(Theme.onSurface, 0.6)
        font: Theme.bodyLarge.font
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    ListView {
        id: list
        objectName: "postList"

        anchors.fill: parent
        visible: !ctl.loading && ctl.count > 0
        focus: visible
        model: ctl.posts
        spacing: 12
        topMargin: 8
        bottomMargin: 16
        ScrollBar.vertical: ScrollBar {}

        // The header row scrolls with the cards: it stands above the first one. (A list header
        // of its own cannot be made from a bound component in this Qt version.)
        delegate: Column {
            id: entry

            required property var model
            required property int index
            readonly property alias card: card

            x: Math.round((ListView.view.width - width) / 2)
            width: Math.min(ListView.view.width - 24, root.columnWidth)
            spacing: 12

            Item {
                objectName: "profileHeader"
                width: parent.width
                height: headerRow.implicitHeight + 8
                visible: entry.index === 0

                Row {
                    id: headerRow
                    width: parent.width
                    y: 4
                    spacing: 16

                    Avatar {
                        objectName: "headerAvatar"
                        size: 72
                        name: ctl.username
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: headerRow.width - 72 - headerRow.spacing
                        spacing: 2

                        Label {
                            objectName: "headerName"
                            width: parent.width
                            text: ctl.title
                            elide: Text.ElideRight
                            color: Theme.onSurface
                            font.family: Theme.headlineSmall.font.family
                            font.pixelSize: Theme.headlineSmall.font.pixelSize
                            font.weight: Font.Black
                        }
                        Label {
                            objectName: "headerCount"
                            width: parent.width
                            text: ctl.countText
                            color: Theme.withAlpha(Theme.onSurface, 0.6)
                            font: Theme.bodyMedium.font
                        }
                    }
                }
            }

            PostCard {
                id: card

                width: parent.width
                post: entry.model.post
                likeCount: entry.model.likeCount
                liked: entry.model.liked
                commentCount: entry.model.commentCount
                own: entry.model.own
                userTappable: false
                onLikeClicked: ctl.toggleLike(card.post.id)
                onCommentClicked: root.openPost(card)
                onTrashed: ctl.load()
            }
        }
    }
}
