import QtQuick
import Lykoro
import LykoroScenes

// Sign-in, code step, with part of the code typed.
LoginScreen {
    Component.onCompleted: SceneState.login(controller, {
        email: "anna@example.com",
        codeSent: true,
        code: "4821"
    })
}
