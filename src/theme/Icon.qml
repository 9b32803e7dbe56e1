import QtQuick
import Lykoro

// A Material icon drawn by its name from the icon font, e.g. "search" or
// "local_fire_department". Keeps its size and draws nothing when the font is not installed.
Item {
    id: root

    property string name
    property real size: Theme.iconSize
    property color color: Theme.onSurface

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Text {
        objectName: "glyph"
        anchors.centerIn: parent
        text: Theme.iconsAvailable ? root.name : ""
        color: root.color
        font.family: Theme.iconFontFamily
        font.pixelSize: root.size
        font.letterSpacing: 0
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
