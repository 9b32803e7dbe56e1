pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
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
    readonly property int previewSize: 56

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
            color: Theme.withAlpha(Theme.onSurface, 0.6)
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

        delegate: Card {
            id: row
            objectName: "trashRow"

            required property var modelData
            readonly property var post: modelData.post
            readonly property string postId: modelData.id
            readonly property string title: modelData.title
            readonly property bool isVideo: post.isVideo

            x: Math.round((ListView.view.width - width) / 2)
            width: Math.min(ListView.view.width - 24, root.columnWidth)
            padding: 10
            rightPadding: 4

            contentItem: Item {
                implicitHeight: root.previewSize

                // A video is never loaded as a picture: a black square with a camera instead.
                Rectangle {
                    id: videoPreview
                    objectName: "videoPreview"
                    width: root.previewSize
                    height: root.previewSize
                    visible: row.isVideo
                    radius: 8
                    color: "black"

                    Icon {
                        anchors.centerIn: parent
                        name: "videocam"
                        color: Theme.primary
                    }
                }

                Loader {
                    id: photoPreview
                    objectName: "photoPreview"
                    width: root.previewSize
                    height: root.previewSize
                    active: !row.isVideo
                    sourceComponent: Item {
                        // Shows the failure only; while loading the place stays empty.
                        Rectangle {
                            objectName: "failedPreview"
                            anchors.fill: parent
                            visible: photo.status === Image.Error
                            radius: 8
                            color: Theme.surface
                        }
                        Image {
                            id: photo
                            objectName: "previewImage"
                            anchors.fill: parent
                            source: row.post.displayImage
                            sourceSize.width: Math.ceil(root.previewSize * Screen.devicePixelRatio)
                            sourceSize.height: Math.ceil(root.previewSize * Screen.devicePixelRatio)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            autoTransform: true
                            smooth: true
                            visible: status === Image.Ready
                            layer.enabled: visible
                            layer.effect: OpacityMask {
                                maskSource: Rectangle {
                                    width: photo.width
                                    height: photo.height
                                    radius: 8
                                }
                            }
                        }
                    }
                }

                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: root.previewSize + 12
                    anchors.right: buttons.left
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2

                    Label {
                        objectName: "rowTitle"
                        width: parent.width
                        text: row.title
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: Theme.onSurface
                        font.family: Theme.bodyLarge.font.family
                        font.pixelSize: Theme.bodyLarge.font.pixelSize
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "rowTime"
                        width: parent.width
                        text: Fmt.full(row.post.createdAt)
                        elide: Text.ElideRight
                        color: Theme.withAlpha(Theme.onSurface, 0.5)
                        font: Theme.bodySmall.font
                    }
                }

                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter

                    IconButton {
                        objectName: "restoreButton"
                        iconName: "restore"
                        iconColor: Theme.tertiary
                        toolTipText: "Återställ"
                        onClicked: ctl.restore(row.postId)
                    }
                    IconButton {
                        objectName: "deleteButton"
                        iconName: "delete_forever"
                        iconColor: Theme.error
                        toolTipText: "Radera permanent"
                        onClicked: root.askDelete(row.postId)
                    }
                }
            }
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
