import QtQuick
import Lykoro
import LykoroScenes

// Name claim while the name is checked and claimed.
OnboardingScreen {
    Component.onCompleted: SceneState.onboarding(controller, {
        signedInAs: "Inloggad som anna@example.com",
        name: "little duck",
        busy: true
    })
}
