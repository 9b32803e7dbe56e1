import QtQuick
import Lykoro

// Sign-in, address step, while the code request runs.
LoginScreen {
    Component.onCompleted: {
        controller.email = "anna@example.com";
        controller.busy = true;
    }
}
