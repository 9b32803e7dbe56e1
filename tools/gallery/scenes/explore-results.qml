import QtQuick
import Lykoro
import LykoroScenes

// Places found, nearest first: two-line cards, three-line cards with an address, a name long
// enough to wrap, and an origin line too long for its line.
ExploreScreen {
    Component.onCompleted: SceneState.explore(controller, {
        addressText: "Birka, Björkö", radiusKm: 5, status: "6 platser inom 5 km",
        origin: "Birka, Björkö, Adelsö distrikt, Ekerö kommun, Stockholms län, 178 92, Sverige",
        results: [
            { name: "Birka museum", category: "Sevärdhet: museum", lat: 59.3353, lon: 17.5447,
              distance: 212.6, address: "Björkö 1, Ekerö" },
            { name: "Borgberget", category: "Historiskt: hillfort", lat: 59.3327, lon: 17.5409,
              distance: 999.6 },
            { name: "Ansgarskorset", category: "Historiskt: memorial", lat: 59.3381, lon: 17.5388,
              distance: 1000 },
            { name: "Hemlanden, Nordeuropas största gravfält från vikingatiden", category: "Historiskt: archaeological_site",
              lat: 59.3372, lon: 17.5437, distance: 1480 },
            { name: "Kugghamn", category: "Natur: bay", lat: 59.3401, lon: 17.5512, distance: 2960,
              address: "Hamnvägen 4, Björkö" },
            { name: "Adelsö naturreservat", category: "Friluft: nature_reserve", lat: 59.36, lon: 17.52,
              distance: 4890.2 }
        ]
    })
}
