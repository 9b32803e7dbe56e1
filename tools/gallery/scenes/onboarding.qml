import QtQuick
import Lykoro

// Name claim, as it first appears to a signed-in user.
OnboardingScreen {
    Component.onCompleted: controller.signedInAs = "Inloggad som anna@example.com"
}
