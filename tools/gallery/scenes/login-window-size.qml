import QtQuick
import Lykoro

// Sign-in as every user first meets it: the address field focused, at the size the main window
// opens with on a roomy screen. The floating label sits in a clean gap of the focused outline.
LoginScreen {
    property int galleryWidth: 480
    property int galleryHeight: 780
}
