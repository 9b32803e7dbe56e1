import QtQuick
import Lykoro
import LykoroScenes

// A user with no discoveries outside the trash: the text alone, no header.
UserProfileScreen {
    userId: "u-ture"
    username: "ture"

    Component.onCompleted: SceneState.userProfile(controller, { loaded: true, myId: "u-anna" })
}
