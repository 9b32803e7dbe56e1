import QtQuick
import Lykoro
import LykoroScenes

// The status line: "Skriv en adress eller plats".
ExploreScreen {
    Component.onCompleted: SceneState.explore(controller, {
        addressText: "", radiusKm: 1, status: "Skriv en adress eller plats"
    })
}
