import QtQuick
import Lykoro
import LykoroScenes

// No discoveries anywhere yet.
FeedScreen {
    Component.onCompleted: SceneState.feed(controller, { loaded: true, username: "anna" })
}
