import QtQuick
import Lykoro
import LykoroScenes

// The status line: "Hittade ingen sådan adress".
ExploreScreen {
    Component.onCompleted: SceneState.explore(controller, {
        addressText: "Ingenstans", radiusKm: 5, status: "Hittade ingen sådan adress"
    })
}
