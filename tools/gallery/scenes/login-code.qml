import QtQuick
import Lykoro

// Sign-in, code step, with part of the code typed.
LoginScreen {
    Component.onCompleted: {
        controller.email = "anna@example.com";
        controller.codeSent = true;
        controller.code = "4821";
    }
}
