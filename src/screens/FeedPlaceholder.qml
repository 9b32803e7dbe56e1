import QtQuick
import QtQuick.Controls
import Lykoro

// Holds the feed's place on the gate until the feed screen is built.
Rectangle {
    objectName: "feedPlaceholder"
    color: Theme.page

    Label {
        anchors.centerIn: parent
        text: "Lykoro"
        color: Theme.primary
        font.pixelSize: 30
        font.weight: 900
    }
}
