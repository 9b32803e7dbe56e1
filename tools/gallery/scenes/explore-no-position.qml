import QtQuick
import Lykoro
import LykoroScenes

// The status line: "Kunde inte hämta din plats".
ExploreScreen {
    Component.onCompleted: SceneState.explore(controller, {
        addressText: "", radiusKm: 10, status: "Kunde inte hämta din plats"
    })
}
