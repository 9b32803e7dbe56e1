import QtQuick
import QtQuick.Controls
import Lykoro

// The centred message the feed shows instead of its list: a large faint icon, a bold title and
// a smaller, fainter subtitle.
Item {
    id: root

    property string iconName
    property string title
    property string subtitle

    Column {
        anchors.centerIn: parent
        width: Math.min(root.width - 64, 420)
        spacing: 8

        Icon {
            objectName: "icon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.iconName
            size: 64
            color: Theme.withAlpha(Theme.onSurface, 0.3)
        }
        Label {
            objectName: "title"
            width: parent.width
            topPadding: 8
            text: root.title
            font.pointSize: Theme.points(17)
            font.bold: true
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "subtitle"
            width: parent.width
            text: root.subtitle
            font.pointSize: Theme.points(13.5)
            color: Theme.withAlpha(Theme.onSurface, 0.6)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
