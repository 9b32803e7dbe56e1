import QtQuick
import Lykoro
import LykoroScenes

// The live feed failed; the error view stays.
FeedScreen {
    Component.onCompleted: SceneState.feed(controller, {
        loaded: true, username: "anna",
        error: "Kunde inte nå servern. Kontrollera din internetanslutning."
    })
}
