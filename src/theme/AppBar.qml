import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lykoro

// The top bar of a page: blends into the page background, no shadow, title at the start.
// Children are placed at the end as actions (IconButtons). With showBack a back arrow leads
// and emits backClicked.
ToolBar {
    id: root

    property string title
    property bool showBack: false
    property string backToolTip
    default property alias actions: actionRow.data

    signal backClicked()

    Material.elevation: 0
    Material.foreground: Theme.onSurface
    leftPadding: 4
    rightPadding: 4

    background: Rectangle {
        implicitHeight: Theme.appBarHeight
        color: Theme.page
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        IconButton {
            objectName: "backButton"
            visible: root.showBack
            iconName: "arrow_back"
            toolTipText: root.backToolTip
            onClicked: root.backClicked()
        }

        Label {
            objectName: "title"
            Layout.fillWidth: true
            Layout.leftMargin: root.showBack ? 4 : 12
            text: root.title
            font: Theme.appBarTitle.font
            color: Theme.appBarTitle.color
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        Row {
            id: actionRow
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
