import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// The window every scene is drawn in: the application's dark Material look on the page
// background. A scene may declare galleryWidth / galleryHeight to ask for another size.
ApplicationWindow {
    id: window

    property url sceneUrl
    readonly property alias scene: loader.item
    readonly property alias status: loader.status

    visible: true
    color: Theme.page
    Material.theme: Material.Dark
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.page
    Material.foreground: Theme.onSurface

    Loader {
        id: loader
        anchors.fill: parent
        source: window.sceneUrl
    }
}
