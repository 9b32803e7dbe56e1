import QtQuick
import Lykoro
import LykoroScenes

// The place found, places being looked for within 25 km: the origin line is already shown.
ExploreScreen {
    Component.onCompleted: SceneState.explore(controller, {
        addressText: "Visby", radiusKm: 25, busy: true, status: "Letar platser inom 25 km...",
        origin: "Visby, Region Gotland, Sverige"
    })
}
