import QtQuick
import Lykoro

// Sign-in, address step, after "Skicka kod" with an address without "@".
LoginScreen {
    Component.onCompleted: {
        controller.email = "anna.example.com";
        controller.sendCode();
    }
}
