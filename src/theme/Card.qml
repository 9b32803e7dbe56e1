import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// A surface-coloured panel with rounded corners and an outline border, flat, without outer
// margin. Content goes inside as children; the padding is the user's choice (0 by default).
Pane {
    id: root

    padding: 0
    Material.elevation: 0

    background: Rectangle {
        color: Theme.surface
        radius: Theme.cardRadius
        border.width: 1
        border.color: Theme.outline
    }
}
