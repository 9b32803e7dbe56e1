import QtQuick
import Lykoro

// The intro when its picture cannot be loaded, three seconds in.
IntroScreen {
    pictureSource: "qrc:/no/such/picture.png"
    Component.onCompleted: controller.showMoment(3000)
}
