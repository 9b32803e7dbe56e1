import QtQuick
import Lykoro
import LykoroScenes

// Name claim after the server refused a name for a character that cannot be seen.
OnboardingScreen {
    Component.onCompleted: SceneState.onboarding(controller, {
        signedInAs: "Inloggad som anna@example.com",
        name: "Little\u200bDuck",
        error: "Namnet har tecken som inte går att använda — välj ett annat"
    })
}
