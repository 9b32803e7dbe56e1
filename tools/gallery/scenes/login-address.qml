import QtQuick
import Lykoro

// Sign-in, address step, as it first appears.
LoginScreen {
}
