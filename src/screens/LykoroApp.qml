import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

ApplicationWindow {
    id: root
    title: "Lykoro"
    width: 480
    height: 820
    visible: true
    Material.theme: Material.Dark
    color: "#140F08"
}
