import QtQuick
import Lykoro

// The intro two seconds in: the picture fully in, the line at 50 %.
IntroScreen {
    Component.onCompleted: controller.showMoment(2000)
}
