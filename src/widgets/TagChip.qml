import QtQuick
import Lykoro

// One tag as a small rounded chip: "#tag" in bold in the tag's colour, on a fill of that
// colour at 14 % with a border at 50 %. The tag is passed without the "#".
Rectangle {
    id: root

    property string tag
    readonly property color tagColor: Fmt.tagColor(tag)

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: Theme.withAlpha(tagColor, 0.14)
    border.width: 1
    border.color: Theme.withAlpha(tagColor, 0.5)

    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Text {
        id: label
        objectName: "tagLabel"
        anchors.centerIn: parent
        text: "#" + root.tag
        color: root.tagColor
        font.family: Theme.bodySmall.font.family
        font.pixelSize: Theme.bodySmall.font.pixelSize
        font.weight: Font.Bold
    }
}
