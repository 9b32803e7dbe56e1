import QtQuick
import Lykoro

// Sign-in, code step, after a wrong code.
LoginScreen {
    Component.onCompleted: {
        controller.email = "anna@example.com";
        controller.codeSent = true;
        controller.code = "482193";
        controller.error = "Felaktig eller utgången kod";
    }
}
