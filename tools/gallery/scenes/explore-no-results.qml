import QtQuick
import Lykoro
import LykoroScenes

// The status line: "Inga platser hittade inom 1 km".
ExploreScreen {
    Component.onCompleted: SceneState.explore(controller, {
        addressText: "Birka, Björkö", radiusKm: 1, status: "Inga platser hittade inom 1 km", origin: "Birka, Björkö, Ekerö kommun, Stockholms län, Sverige"
    })
}
