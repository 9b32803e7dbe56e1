import QtQuick
import Lykoro
import LykoroScenes

// Sign-in, address step, while the code request runs.
LoginScreen {
    Component.onCompleted: SceneState.login(controller, { email: "anna@example.com", busy: true })
}
