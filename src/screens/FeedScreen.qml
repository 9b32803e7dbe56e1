pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lykoro

// The home screen of a signed-in user: the live feed as a list of post cards, newest first,
// with the side menu's filters, and the button that opens the create-post page.
Page {
    id: root
    objectName: "feedScreen"

    readonly property alias controller: ctl
    readonly property alias menu: menu
    readonly property alias logoutDialog: logoutDialog
    readonly property alias list: list
    // Nothing is open above the feed: its shortcuts and its menu's edge drag apply.
    readonly property bool onTop: !Navigation.canGoBack()
    // The widest a card gets in a wide window; the list stays one readable column.
    readonly property real columnWidth: 600
    // How far the list must be pulled down past its top to refresh.
    readonly property real pullToRefresh: 72

    function openCreatePost(): void {
        Navigation.openCreatePost(function () {
            ctl.refreshPosts();
        });
    }

    // Scrolls the list by a page up (-1) or down (+1), within its ends.
    function scrollPage(direction: int): void {
        const top = list.originY - list.topMargin;
        const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height);
        list.contentY = Math.max(top, Math.min(bottom, list.contentY + direction * list.height * 0.9));
    }

    background: Rectangle {
        color: Theme.page
    }

    FeedController {
        id: ctl
        // Another filter is another list: it starts at its top.
        onModeChanged: list.positionViewAtBeginning()
        onTagChanged: list.positionViewAtBeginning()
    }

    header: ToolBar {
        Material.elevation: 0
        leftPadding: 4
        rightPadding: 12

        background: Rectangle {
            implicitHeight: Theme.appBarHeight
            color: Theme.page
        }

        RowLayout {
            anchors.fill: parent
            spacing: 6

            IconButton {
                objectName: "menuButton"
                iconName: "menu"
                toolTipText: "Meny"
                onClicked: menu.open()
            }
            Icon {
                objectName: "flame"
                name: "local_fire_department"
                color: Theme.primary
            }
            Label {
                objectName: "title"
                Layout.fillWidth: true
                text: ctl.title
                color: Theme.primary
                font.pointSize: Theme.points(22)
                font.weight: Font.Black
                elide: Text.ElideRight
            }
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: !ctl.loaded
        running: visible
        Material.accent: Theme.primary
    }

    FeedMessage {
        objectName: "errorMessage"
        anchors.fill: parent
        visible: ctl.loaded && ctl.hasError
        iconName: "cloud_off"
        title: "Kunde inte ladda flödet"
        subtitle: ctl.errorText
    }

    FeedMessage {
        objectName: "emptyMessage"
        anchors.fill: parent
        visible: ctl.loaded && !ctl.hasError && ctl.visibleCount === 0
        iconName: "travel_explore"
        title: ctl.emptyTitle
        subtitle: "Tryck på \"Ny upptäckt\" och dela något!"
    }

    ListView {
        id: list
        objectName: "feedList"

        anchors.fill: parent
        visible: ctl.loaded && !ctl.hasError && ctl.visibleCount > 0
        focus: visible
        model: ctl.posts
        spacing: 12
        topMargin: 8
        // Room below the last card for the floating button.
        bottomMargin: 96
        boundsBehavior: Flickable.DragAndOvershootBounds
        keyNavigationEnabled: false
        ScrollBar.vertical: ScrollBar {}

        onDragEnded: {
            if (-verticalOvershoot >= root.pullToRefresh)
                ctl.refreshPosts();
        }

        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Space) {
                root.scrollPage(1);
                event.accepted = true;
            } else if (event.key === Qt.Key_PageUp) {
                root.scrollPage(-1);
                event.accepted = true;
            } else if (event.key === Qt.Key_Home) {
                list.positionViewAtBeginning();
                event.accepted = true;
            } else if (event.key === Qt.Key_End) {
                list.positionViewAtEnd();
                event.accepted = true;
            }
        }

        delegate: PostCard {
            id: card

            required property var model

            x: Math.round((ListView.view.width - width) / 2)
            width: Math.min(ListView.view.width - 24, root.columnWidth)
            post: model.post
            likeCount: model.likeCount
            liked: model.liked
            commentCount: model.commentCount
            own: model.own
            userTappable: !model.own
            onLikeClicked: ctl.toggleLike(card.post.id)
            onCommentClicked: {
                // Taken now: the page shows the like state of the moment it was opened.
                Navigation.openPostDetail(card.post, card.liked, card.likeCount, function () {
                    ctl.refreshSocial();
                });
            }
            onUserClicked: Navigation.openUserProfile(card.post.userId, card.post.username)
            onTrashed: ctl.refreshPosts()
        }
    }

    // The pull-to-refresh progress: grows in as the list is pulled, turns while refreshing.
    BusyIndicator {
        objectName: "refreshIndicator"
        readonly property real pulled: Math.max(0, -list.verticalOvershoot)
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8 + Math.min(pulled, root.pullToRefresh) / 2
        width: 40
        height: 40
        visible: list.visible && (ctl.refreshing || pulled > 0)
        running: visible
        opacity: ctl.refreshing ? 1 : Math.min(1, pulled / root.pullToRefresh)
        Material.accent: Theme.primary
    }

    Fab {
        objectName: "newPostButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        iconName: "add_a_photo"
        text: "Ny upptäckt"
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Ny upptäckt (Ctrl+N)"
        onClicked: root.openCreatePost()
    }

    FeedMenu {
        id: menu
        controller: ctl
        interactive: root.onTop
        onLogoutRequested: logoutDialog.open()
    }

    ConfirmDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        title: "Logga ut?"
        message: "Du kan logga in igen med samma e-post."
        acceptText: "Logga ut"
        // Gone with the screen: an answer after that signs nobody out.
        onAnswered: yes => {
            if (yes)
                ctl.signOut();
        }
    }

    Shortcut {
        sequence: "Ctrl+N"
        enabled: root.onTop
        onActivated: root.openCreatePost()
    }
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        enabled: root.onTop
        onActivated: ctl.refreshPosts()
    }
}
