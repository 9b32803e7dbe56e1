import QtQuick

// A stand-in for the feed screen: card-sized rows with the author, the seeded thumbnail decoded
// at the size shown (a black square for a video) and the caption. The host sets benchPosts.
Rectangle {
    color: "#121212"

    ListView {
        objectName: "feedList"
        anchors.fill: parent
        spacing: 12
        model: benchPosts

        delegate: Column {
            required property var modelData

            width: ListView.view.width
            spacing: 6

            Text {
                text: modelData.username
                color: "white"
                font.pixelSize: 15
                leftPadding: 12
            }
            Rectangle {
                width: parent.width
                height: width
                color: "black"

                Image {
                    anchors.fill: parent
                    source: modelData.video ? "" : modelData.thumb
                    sourceSize.width: width
                    sourceSize.height: height
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }
            Text {
                width: parent.width
                text: modelData.caption
                color: "#dddddd"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                leftPadding: 12
                rightPadding: 12
            }
        }
    }
}
