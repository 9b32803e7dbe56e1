import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Lykoro

// One post in the trash, compact: a small preview, the title and the full time, and the
// buttons that restore it and delete it for good. The row only reports the presses.
Card {
    id: root
    objectName: "trashRow"

    // The Post shown, its id and its title (the caption, else "Video" or "Foto").
    property var post
    property string postId
    property string title

    readonly property bool isVideo: post ? post.isVideo : false
    readonly property int previewSize: 56

    signal restoreClicked()
    signal deleteClicked()

    padding: 10
    rightPadding: 4

    Item {
        anchors.fill: parent
        implicitHeight: root.previewSize

        // A video is never loaded as a picture: a black square with a camera instead.
        Rectangle {
            objectName: "videoPreview"
            width: root.previewSize
            height: root.previewSize
            visible: root.isVideo
            radius: 8
            color: "black"

            Icon {
                anchors.centerIn: parent
                name: "videocam"
                color: Theme.primary
            }
        }

        // A photo at the size shown; the place stays empty while it loads.
        Item {
            id: photoPreview
            objectName: "photoPreview"
            width: root.previewSize
            height: root.previewSize
            visible: !root.isVideo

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
                source: !root.isVideo && root.post ? root.post.displayImage : ""
                sourceSize.width: Math.ceil(root.previewSize * Screen.devicePixelRatio)
                sourceSize.height: Math.ceil(root.previewSize * Screen.devicePixelRatio)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                autoTransform: true
                smooth: true
                visible: false
            }
            Rectangle {
                id: corners
                anchors.fill: parent
                radius: 8
                visible: false
            }
            OpacityMask {
                objectName: "shownPreview"
                anchors.fill: parent
                source: photo
                maskSource: corners
                visible: photo.status === Image.Ready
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
                text: root.title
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
                text: root.post ? Fmt.full(root.post.createdAt) : ""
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
                onClicked: root.restoreClicked()
            }
            IconButton {
                objectName: "deleteButton"
                iconName: "delete_forever"
                iconColor: Theme.error
                toolTipText: "Radera permanent"
                onClicked: root.deleteClicked()
            }
        }
    }
}
