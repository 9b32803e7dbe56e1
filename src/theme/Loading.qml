import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// A full page in the page background with a circular progress indicator in the primary colour
// in its centre, turning indefinitely.
Rectangle {
    id: root

    color: Theme.page

    BusyIndicator {
        objectName: "indicator"
        anchors.centerIn: parent
        running: root.visible
        Material.accent: Theme.primary
    }
}
