import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Lykoro

// The first screen of every start: the intro picture fades in, a loading line and a progress
// bar run for four seconds, then the screen hands over to the gate. A click anywhere or a key
// press hands over at once.
Item {
    id: root
    objectName: "introScreen"

    // What replaces this page on the stack. By default the gate, compiled off the UI thread
    // while the intro shows: it names every screen behind it, and loading them all before the
    // first frame would keep the window blank that long.
    property Component nextPage: null
    property bool waitingForNextPage: false
    property url pictureSource: "qrc:/Lykoro/assets/intro.png"
    readonly property alias controller: ctl
    readonly property bool pictureFailed: picture.status === Image.Error
                                          || picture.status === Image.Null

    // Emitted when the screen hands over (whether or not it sits on a stack).
    signal handedOver()

    IntroController {
        id: ctl
        onHandOver: root.handOverNow()
    }

    function handOverNow() {
        root.handedOver();
        replaceWhenReady();
    }
    // The gate replaces the intro as soon as it is compiled (at once when it already is).
    function replaceWhenReady() {
        const stack = root.StackView.view;
        if (!stack || !root.nextPage)
            return;
        if (root.nextPage.status === Component.Loading) {
            if (!root.waitingForNextPage) {
                root.waitingForNextPage = true;
                root.nextPage.statusChanged.connect(root.replaceWhenReady);
            }
            return;
        }
        if (root.nextPage.status === Component.Error)
            console.error("The gate could not be compiled:", root.nextPage.errorString());
        stack.replace(root, root.nextPage, {}, StackView.ReplaceTransition);
    }

    Component.onCompleted: {
        if (!nextPage)
            nextPage = Qt.createComponent("AuthGate.qml", Component.Asynchronous);
        ctl.start();
    }
    Component.onDestruction: ctl.stop()
    StackView.onRemoved: ctl.stop()

    Rectangle {
        anchors.fill: parent
        color: Theme.imageBackdrop
    }

    Image {
        id: picture
        objectName: "introPicture"
        anchors.fill: parent
        source: root.pictureSource
        fillMode: Image.PreserveAspectCrop
        opacity: ctl.fade
        visible: !root.pictureFailed
        smooth: true
        asynchronous: true
    }

    // Stands in for the picture when it cannot be loaded.
    Rectangle {
        objectName: "introFallback"
        anchors.fill: parent
        visible: root.pictureFailed
        color: Theme.page
        opacity: ctl.fade

        Text {
            objectName: "fallbackTitle"
            anchors.centerIn: parent
            text: "Lykoro"
            color: Theme.primary
            font.pixelSize: 36
            font.weight: 800
        }
    }

    Column {
        objectName: "progressColumn"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 48
        spacing: 10

        Text {
            id: loadingLine
            objectName: "loadingLine"
            text: ctl.loadingText
            color: Theme.onImage
            font.pixelSize: 11
            font.weight: 700
            font.letterSpacing: 1.4
            // DejaVu Sans draws every digit with the same advance, so the line keeps its length
            // while the number runs.
            layer.enabled: true
            layer.effect: DropShadow {
                radius: 6
                samples: 13
                color: Theme.imageShadow
                horizontalOffset: 0
                verticalOffset: 0
            }
        }

        Rectangle {
            id: track
            objectName: "progressTrack"
            width: parent.width
            height: 4
            radius: 4
            color: Theme.onImageTrack
            clip: true

            Rectangle {
                objectName: "progressFill"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: track.width * ctl.progress
                radius: 4
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.primary }
                    GradientStop { position: 1; color: Theme.tertiary }
                }
            }
        }
    }

    // Any key but a lone modifier hands over, as a click does (Shift or Alt alone may be the
    // start of something else, such as switching windows).
    focus: true
    Keys.onPressed: event => {
        switch (event.key) {
        case Qt.Key_Shift:
        case Qt.Key_Control:
        case Qt.Key_Alt:
        case Qt.Key_AltGr:
        case Qt.Key_Meta:
        case Qt.Key_Super_L:
        case Qt.Key_Super_R:
            return;
        }
        event.accepted = true;
        ctl.goNext();
    }

    // The whole surface reacts, transparent parts included.
    MouseArea {
        objectName: "introClickArea"
        anchors.fill: parent
        onClicked: ctl.goNext()
    }
}
