import QtQuick
import Lykoro
import LykoroScenes

// The question before signing out.
FeedScreen {
    id: screen

    Component.onCompleted: SceneState.feed(controller, { loaded: true, username: "anna" })

    // A popup opens only in a shown window.
    Timer {
        running: true
        interval: 50
        onTriggered: screen.logoutDialog.open()
    }
}
