import QtQuick
import Lykoro
import LykoroScenes

// Sign-in, code step, after a wrong code.
LoginScreen {
    Component.onCompleted: SceneState.login(controller, {
        email: "anna@example.com",
        codeSent: true,
        code: "482193",
        error: "Felaktig eller utgången kod"
    })
}
