pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Lykoro

// The discoveries with coordinates as pins on the tile map, with the device's own position on
// top of them. Pins that would overlap are one numbered group; clicking it zooms in on them.
Page {
    id: root
    objectName: "mapScreen"

    readonly property alias controller: ctl
    // The map, once loading has ended; null before.
    readonly property TileMap map: ctl.loading ? null : tileMap
    readonly property alias messageBar: messageBar
    // The bright blue of the own position.
    readonly property color positionBlue: "#2196F3"

    background: Rectangle {
        color: Theme.page
    }

    MapController {
        id: ctl
        onMoveCamera: (latitude, longitude, zoom) => {
            if (root.map)
                root.map.moveTo(latitude, longitude, zoom);
        }
        onPositionUnavailable: messageBar.show("Kunde inte hämta din nuvarande plats")
    }

    header: AppBar {
        title: "Karta"
        showBack: true
        backToolTip: "Tillbaka"
        onBackClicked: Navigation.back()

        IconButton {
            objectName: "myLocationButton"
            iconName: "my_location"
            toolTipText: "Min plats"
            onClicked: ctl.recenter()
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: ctl.loading
        running: visible
        Material.accent: Theme.primary
    }

    // Shown, and put on its first view, when loading has ended.
    TileMap {
        id: tileMap
        objectName: "tileMap"
        anchors.fill: parent
        visible: !ctl.loading
        focus: true
        maximumZoomLevel: ctl.maximumZoomLevel
        onZoomLevelChanged: ctl.setViewZoom(tileMap.zoomLevel)

        Connections {
            target: ctl
            function onLoadingChanged() {
                if (!ctl.loading) {
                    tileMap.moveTo(ctl.startLatitude, ctl.startLongitude, ctl.startZoom);
                    ctl.setViewZoom(tileMap.zoomLevel);
                }
            }
        }

        Repeater {
            objectName: "markerRepeater"
            model: ctl.markers

            delegate: MapMarker {
                id: marker

                required property int index
                required property string kind
                required property var post
                required property int count
                required latitude
                required longitude

                objectName: kind === "pin" ? "pin" : "cluster"
                width: ctl.pinSize
                height: ctl.pinSize

                Icon {
                    objectName: "pinIcon"
                    anchors.centerIn: parent
                    visible: marker.kind === "pin"
                    name: "location_on"
                    size: 38
                    color: Theme.primary
                }

                Rectangle {
                    objectName: "clusterBadge"
                    anchors.fill: parent
                    visible: marker.kind === "cluster"
                    radius: width / 2
                    color: Theme.primary
                    border.width: 2
                    border.color: Theme.onPrimary

                    Label {
                        objectName: "clusterCount"
                        anchors.centerIn: parent
                        text: marker.count
                        color: Theme.onPrimary
                        font: Theme.labelLarge.font
                    }
                }

                MouseArea {
                    objectName: "markerArea"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (marker.kind === "pin") {
                            Navigation.openPostDetail(marker.post, false, 0, null);
                            return;
                        }
                        const target = ctl.clusterTarget(marker.index, tileMap.width, tileMap.height);
                        if (target.zoom !== undefined)
                            tileMap.moveTo(target.latitude, target.longitude, target.zoom);
                    }
                }
            }
        }

        // Above every pin.
        MapMarker {
            objectName: "ownPositionMarker"
            z: 1
            visible: ctl.hasOwnPosition
            width: 26
            height: 26
            latitude: ctl.hasOwnPosition ? ctl.ownLatitude : 0
            longitude: ctl.hasOwnPosition ? ctl.ownLongitude : 0

            RectangularGlow {
                anchors.fill: dot
                glowRadius: 8
                spread: 0
                cornerRadius: dot.radius + glowRadius
                color: Theme.withAlpha(root.positionBlue, 0.5)
            }
            Rectangle {
                id: dot
                objectName: "ownPositionDot"
                anchors.fill: parent
                radius: width / 2
                color: root.positionBlue
                border.width: 3
                border.color: "white"
            }
        }
    }

    Rectangle {
        objectName: "missingPositionNotice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        // Above the tiles' licence notice in the corner.
        anchors.bottomMargin: tileMap.attributionSpace + 8
        visible: !ctl.loading && !ctl.hasOwnPosition
        height: noticeRow.implicitHeight + 24
        radius: 12
        color: Theme.surface

        Row {
            id: noticeRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12

            Icon {
                objectName: "noticeIcon"
                anchors.verticalCenter: parent.verticalCenter
                name: "location_off"
                color: Theme.error
            }
            Label {
                objectName: "noticeText"
                anchors.verticalCenter: parent.verticalCenter
                width: noticeRow.width - Theme.iconSize - noticeRow.spacing
                text: "Din plats hittades inte. Tryck på platsknappen för att försöka igen."
                color: Theme.onSurface
                font: Theme.bodyMedium.font
                wrapMode: Text.Wrap
            }
        }
    }

    MessageBar {
        id: messageBar
        objectName: "messageBar"
    }
}
