import QtQuick
import Lykoro

// The name claim at the size the main window opens with on a roomy screen: the name field
// focused, its floating label in a clean gap of the focused outline.
OnboardingScreen {
    property int galleryWidth: 480
    property int galleryHeight: 780
}
