import QtQuick
import Lykoro

// Name claim while the name is checked and claimed.
OnboardingScreen {
    Component.onCompleted: {
        controller.signedInAs = "Inloggad som anna@example.com";
        controller.name = "little duck";
        controller.busy = true;
    }
}
