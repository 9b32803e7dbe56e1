import QtQuick
import Lykoro
import LykoroScenes

// Name claim, as it first appears to a signed-in user.
OnboardingScreen {
    Component.onCompleted: SceneState.onboarding(controller, {
        signedInAs: "Inloggad som anna@example.com"
    })
}
