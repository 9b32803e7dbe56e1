import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// A round, flat button showing one icon, with an optional tool tip.
ToolButton {
    id: root

    property string iconName
    property color iconColor: Theme.onSurface
    property string toolTipText

    Material.foreground: iconColor
    focusPolicy: Qt.StrongFocus
    Accessible.name: toolTipText !== "" ? toolTipText : iconName

    contentItem: Icon {
        name: root.iconName
        color: root.enabled ? root.iconColor : Theme.withAlpha(Theme.onSurface, 0.38)
    }

    ToolTip.visible: toolTipText !== "" && hovered
    ToolTip.delay: 600
    ToolTip.text: toolTipText
}
