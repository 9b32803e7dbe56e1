import QtQuick
import QtQuick.Controls
import Lykoro

// A round badge in the primary colour with the first character of a name in capitals, or "?"
// for an empty name.
Rectangle {
    id: root

    property string name
    property real size: 40
    // The first character, not the first UTF-16 unit: a name may begin outside the BMP.
    readonly property string letter: name === "" ? "?" : String.fromCodePoint(name.codePointAt(0)).toUpperCase()

    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: Theme.primary
    Accessible.ignored: true

    Label {
        objectName: "letter"
        anchors.centerIn: parent
        text: root.letter
        color: "black"
        font.pixelSize: Math.round(root.size * 0.42)
        font.bold: true
    }
}
