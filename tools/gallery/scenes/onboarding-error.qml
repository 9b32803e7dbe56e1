import QtQuick
import Lykoro
import LykoroScenes

// Name claim after a name that someone else has already taken.
OnboardingScreen {
    Component.onCompleted: SceneState.onboarding(controller, {
        signedInAs: "Inloggad som anna@example.com",
        name: "Little Duck",
        error: "Namnet är upptaget — välj ett annat"
    })
}
