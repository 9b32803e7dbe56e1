import QtQuick

// The reference: the same list and row heights as the stand-in feed, each row a plain rectangle.
Rectangle {
    color: "#121212"

    ListView {
        objectName: "feedList"
        anchors.fill: parent
        spacing: 12
        model: benchPosts

        delegate: Rectangle {
            required property int index

            width: ListView.view.width
            height: width + 60
            color: index % 2 ? "#303030" : "#404040"
        }
    }
}
