pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// The signed-in user's discoveries in the trash, one compact row each, to restore at once or to
// delete for good after a question. The list is read again after each of them, with the spinner
// in its place meanwhile.
Page {
    id: root
    objectName: "trashScreen"

    readonly property alias controller: ctl
    readonly property alias list: list
    readonly property alias deleteDialog: deleteDialog
    // The widest a row gets in a wide window.
    readonly property real columnWidth: 600

    // Asks before the post goes for good.
    function askDelete(postId: string): void {
        deleteDialog.postId = postId;
        deleteDialog.open();
    }

    background: Rectangle {
        color: Theme.page
    }

    TrashController {
        id: ctl
    }

    header: AppBar {
        title: "Papperskorg"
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

    Column {
        objectName: "emptyView"
        anchors.centerIn: parent
        visible: !ctl.loading && ctl.count === 0
        spacing: 12

        Icon {
            objectName: "emptyIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "delete_outline"
            size: 96
            color: Theme.withAlpha(Theme.onSurface, 0.3)
        }
        Label {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Papperskorgen är tom"
            color: Theme.onSurface
            font: Theme.bodyLarge.font
        }
    }

    ListView {
        id: list
        objectName: "trashList"

        anchors.fill: parent
        visible: !ctl.loading && ctl.count > 0
        focus: visible
        model: ctl.rows
        spacing: 8
        topMargin: 8
        bottomMargin: 16
        ScrollBar.vertical: ScrollBar {}

        delegate: TrashRow {
            required property var modelData

            x: Math.round((ListView.view.width - width) / 2)
            width: Math.min(ListView.view.width - 24, root.columnWidth)
            post: modelData.post
            postId: modelData.id
            title: modelData.title
            onRestoreClicked: ctl.restore(postId)
            onDeleteClicked: root.askDelete(postId)
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"

        // The post the question is about.
        property string postId

        title: "Radera permanent?"
        message: "Det går inte att ångra."
        acceptText: "Radera"
        // Gone with the screen: an answer after that deletes nothing.
        onAnswered: yes => {
            if (yes)
                ctl.deleteForever(postId);
        }
    }
}
