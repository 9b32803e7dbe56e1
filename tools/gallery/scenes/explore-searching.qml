import QtQuick
import Lykoro
import LykoroScenes

// Looking up the typed place: the button reads "Söker..." with its spinner, the location button
// is disabled, the chips stay usable.
ExploreScreen {
    Component.onCompleted: SceneState.explore(controller, {
        addressText: "Birka, Björkö", radiusKm: 5, busy: true, status: "Söker adress..."
    })
}
