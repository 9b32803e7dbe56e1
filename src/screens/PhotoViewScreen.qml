import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lykoro

// One photo alone on black, fitted and centred, with its caption below when there is one. The
// wheel and a pinch zoom from the fitted size (1) up to five times it; dragging pans within the
// photo area. Each opening starts fitted: the zoom is kept nowhere.
Page {
    id: root
    objectName: "photoViewScreen"

    // The full image's address (never the thumbnail) and the caption ("" for none).
    property string imageUrl
    property string caption

    readonly property real minZoom: 1.0
    readonly property real maxZoom: 5.0
    // The current zoom: 1 is the fitted size.
    readonly property alias zoom: view.zoom
    readonly property alias imageStatus: photo.status

    // Zooms by `factor` about the point (x, y) of the photo area.
    function zoomBy(factor: real, x: real, y: real): void {
        view.zoomTo(view.zoom * factor, x, y);
    }

    background: Rectangle {
        color: "black"
    }

    header: ToolBar {
        Material.elevation: 0
        leftPadding: 4
        rightPadding: 4
        background: Rectangle {
            implicitHeight: Theme.appBarHeight
            color: "black"
        }
        IconButton {
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            iconColor: "white"
            toolTipText: "Tillbaka"
            onClicked: Navigation.back()
        }
    }

    Flickable {
        id: view
        objectName: "photoArea"

        property real zoom: 1.0

        // Zooms to `value` (kept within the limits) about the point (x, y) of the view, so that
        // what is under the pointer stays there.
        function zoomTo(value: real, x: real, y: real): void {
            const next = Math.max(root.minZoom, Math.min(root.maxZoom, value));
            if (next === zoom)
                return;
            resizeContent(width * next, height * next, Qt.point(contentX + x, contentY + y));
            zoom = next;
            returnToBounds();
        }

        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: captionText.visible ? captionText.top : parent.bottom
        clip: true
        contentWidth: width
        contentHeight: height
        boundsBehavior: Flickable.StopAtBounds
        interactive: zoom > 1.0

        // A new size of the area starts from the fitted photo again.
        onWidthChanged: resetZoom()
        onHeightChanged: resetZoom()
        function resetZoom(): void {
            zoom = 1.0;
            contentX = 0;
            contentY = 0;
            contentWidth = width;
            contentHeight = height;
        }

        Image {
            id: photo
            objectName: "photo"
            // Fitted into the content by hand: the picture keeps its proportions, centred.
            readonly property real fit: implicitWidth > 0 && implicitHeight > 0
                                        ? Math.min(view.contentWidth / implicitWidth, view.contentHeight / implicitHeight) : 0
            x: (view.contentWidth - width) / 2
            y: (view.contentHeight - height) / 2
            width: implicitWidth * fit
            height: implicitHeight * fit
            // Decoded to fit within twice the area (so a zoom stays sharp up to 2× and memory
            // stays bounded), at most 4096 px a side, in steps so a small change of the window
            // keeps the picture; never enlarged in decoding, and never decoded before the area
            // has a size. Stretch makes the decoder only shrink; the item's own size keeps the
            // proportions.
            readonly property int decodeWidth: Math.min(4096, Math.ceil(view.width * 2 * Screen.devicePixelRatio / 256) * 256)
            readonly property int decodeHeight: Math.min(4096, Math.ceil(view.height * 2 * Screen.devicePixelRatio / 256) * 256)
            source: view.width > 0 && view.height > 0 ? root.imageUrl : ""
            sourceSize.width: decodeWidth
            sourceSize.height: decodeHeight
            fillMode: Image.Stretch
            asynchronous: true
            autoTransform: true
            smooth: true
            mipmap: true
        }

        // The mouse wheel zooms. A touchpad's scrolling (it comes with pixel distances) is left
        // to the view, which pans.
        MouseArea {
            objectName: "wheelZoom"
            width: view.contentWidth
            height: view.contentHeight
            acceptedButtons: Qt.NoButton
            onWheel: wheel => {
                const steps = wheel.angleDelta.y / 120;
                if (steps === 0 || wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0) {
                    wheel.accepted = false;
                    return;
                }
                view.zoomTo(view.zoom * Math.pow(1.25, steps), wheel.x - view.contentX, wheel.y - view.contentY);
            }
        }

        PinchHandler {
            id: pinch
            objectName: "pinchZoom"
            target: null
            property real startZoom: 1.0
            onActiveChanged: {
                if (active)
                    startZoom = view.zoom;
            }
            onActiveScaleChanged: {
                if (!active)
                    return;
                const p = pinch.parent.mapToItem(view, centroid.position.x, centroid.position.y);
                view.zoomTo(startZoom * activeScale, p.x, p.y);
            }
        }
    }

    Loader {
        objectName: "spinner"
        anchors.centerIn: view
        active: photo.status === Image.Loading
        sourceComponent: BusyIndicator {
            implicitWidth: 48
            implicitHeight: 48
            Material.accent: "#FF8C1A"
            running: true
        }
    }

    Loader {
        objectName: "brokenImage"
        anchors.centerIn: view
        active: photo.status === Image.Error
        sourceComponent: Icon {
            name: "broken_image"
            size: 96
            color: Qt.rgba(1, 1, 1, 0.38)
        }
    }

    Text {
        id: captionText
        objectName: "caption"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: root.caption !== ""
        text: root.caption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "white"
        font: Theme.bodyLarge.font
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 28
    }
}
