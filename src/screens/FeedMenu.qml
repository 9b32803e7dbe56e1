pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Lykoro

// The feed's side menu: who is signed in, all posts or one's own, the tags of the loaded posts
// as filters, the further pages, and signing out after a question. It keeps nothing of its own:
// everything is read from and written to the feed's controller.
Drawer {
    id: root
    objectName: "feedMenu"

    required property FeedController controller

    // The map and explore entries' colour.
    readonly property color placeColor: Theme.tertiary

    function setMode(mode: int): void {
        controller.setMode(mode);
        close();
    }
    function setTag(tag: string): void {
        controller.setTag(tag);
        close();
    }
    function openPage(open: var): void {
        close();
        open();
    }
    // The sign-out entry: the menu closes and the screen asks its question.
    signal logoutRequested()

    function logout(): void {
        close();
        logoutRequested();
    }

    width: Math.min(304, (parent ? parent.width : 360) * 0.85)
    height: parent ? parent.height : 0
    edge: Qt.LeftEdge

    background: Rectangle {
        color: Theme.surfaceContainerLow
    }

    // The style's dark-theme scrim is a light wash; the feed dims under the menu instead.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    // One line of the menu: an icon, a text and an optional second line.
    component Entry: ItemDelegate {
        id: entry

        property string iconName
        property color iconColor: Theme.withAlpha(Theme.onSurface, 0.75)
        property string subtitle

        Layout.fillWidth: true
        leftPadding: 20
        rightPadding: 16
        Accessible.name: text

        contentItem: RowLayout {
            spacing: 20

            Icon {
                name: entry.iconName
                color: entry.iconColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Label {
                    Layout.fillWidth: true
                    text: entry.text
                    font: entry.font
                    color: Theme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    visible: entry.subtitle !== ""
                    text: entry.subtitle
                    font.pointSize: Theme.points(12)
                    color: Theme.withAlpha(Theme.onSurface, 0.6)
                    elide: Text.ElideRight
                }
            }
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        implicitHeight: 1
        color: Theme.outlineVariant
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            objectName: "menuColumn"
            width: parent.width
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 20
                Layout.topMargin: 28
                spacing: 14

                Avatar {
                    objectName: "avatar"
                    name: root.controller.username
                    size: 48
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Label {
                        objectName: "userName"
                        Layout.fillWidth: true
                        text: "@" + root.controller.username
                        font.pointSize: Theme.points(16)
                        font.bold: true
                        color: Theme.onSurface
                        elide: Text.ElideRight
                    }
                    Label {
                        text: "Lykoro"
                        font.pointSize: Theme.points(12)
                        font.bold: true
                        color: Theme.primary
                    }
                }
            }

            Divider {}

            Entry {
                objectName: "latestEntry"
                text: "Senaste inlägg"
                iconName: "public"
                readonly property bool chosen: root.controller.mode === FeedController.Latest
                                                && root.controller.tag === ""
                highlighted: chosen
                iconColor: chosen ? Theme.primary : Theme.withAlpha(Theme.onSurface, 0.75)
                onClicked: root.setMode(FeedController.Latest)
            }
            Entry {
                objectName: "mineEntry"
                text: "Mina inlägg"
                iconName: "person"
                highlighted: root.controller.mode === FeedController.Mine && root.controller.tag === ""
                iconColor: root.controller.mode === FeedController.Mine
                           ? Theme.primary : Theme.withAlpha(Theme.onSurface, 0.75)
                onClicked: root.setMode(FeedController.Mine)
            }

            Divider {}

            Label {
                objectName: "tagsHeading"
                Layout.leftMargin: 20
                Layout.topMargin: 4
                Layout.bottomMargin: 6
                text: "TAGGAR"
                font.pointSize: Theme.points(11)
                font.weight: Font.Black
                font.letterSpacing: 1.5
                color: Theme.withAlpha(Theme.onSurface, 0.5)
            }

            Label {
                objectName: "noTags"
                visible: root.controller.allTags.length === 0
                Layout.leftMargin: 20
                Layout.bottomMargin: 8
                text: "Inga taggar än"
                color: Theme.withAlpha(Theme.onSurface, 0.5)
            }

            Repeater {
                model: root.controller.allTags

                ItemDelegate {
                    id: tagEntry

                    required property string modelData
                    readonly property bool chosen: root.controller.tag === modelData
                    readonly property color tagColor: Fmt.tagColor(modelData)

                    objectName: "tagEntry"
                    Layout.fillWidth: true
                    // Compact: a long tag list stays scannable.
                    implicitHeight: 38
                    leftPadding: 24
                    topPadding: 4
                    bottomPadding: 4
                    text: "#" + modelData
                    highlighted: chosen
                    Accessible.name: text
                    onClicked: root.setTag(modelData)

                    contentItem: RowLayout {
                        spacing: 14

                        Rectangle {
                            implicitWidth: 14
                            implicitHeight: 14
                            radius: 4
                            color: tagEntry.tagColor
                        }
                        Label {
                            Layout.fillWidth: true
                            text: tagEntry.text
                            font.weight: tagEntry.chosen ? Font.Black : Font.Normal
                            color: tagEntry.chosen ? tagEntry.tagColor : Theme.onSurface
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Entry {
                objectName: "clearTagEntry"
                visible: root.controller.tag !== ""
                implicitHeight: 40
                topPadding: 4
                bottomPadding: 4
                text: "Rensa tagg"
                iconName: "clear"
                onClicked: root.setTag("")
            }

            Divider {}

            Entry {
                objectName: "mapEntry"
                text: "Karta"
                subtitle: "Dina upptäckter på kartan"
                iconName: "map"
                iconColor: root.placeColor
                onClicked: root.openPage(Navigation.openMap)
            }
            Entry {
                objectName: "exploreEntry"
                text: "Utforska"
                subtitle: "Hitta platser nära en adress"
                iconName: "travel_explore"
                iconColor: root.placeColor
                onClicked: root.openPage(Navigation.openExplore)
            }

            Divider {}

            Entry {
                objectName: "trashEntry"
                text: "Papperskorg"
                iconName: "delete_outline"
                onClicked: root.openPage(Navigation.openTrash)
            }
            Entry {
                objectName: "logoutEntry"
                Layout.bottomMargin: 16
                text: "Logga ut"
                iconName: "logout"
                onClicked: root.logout()
            }
        }
    }
}
