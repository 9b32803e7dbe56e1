import QtQuick
import Lykoro

// Name claim after a name that someone else has already taken.
OnboardingScreen {
    Component.onCompleted: {
        controller.signedInAs = "Inloggad som anna@example.com";
        controller.name = "Little Duck";
        controller.error = "Namnet är upptaget — välj ett annat";
    }
}
