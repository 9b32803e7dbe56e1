import QtQuick
import Lykoro
import LykoroGallery

// A bare post: no caption, no tags, no place; nobody has liked or commented yet.
Rectangle {
    id: scene
    color: Theme.page

    readonly property date created: new Date(Date.UTC(2024, 4, 18, 8, 42))
    Component.onCompleted: MinuteClock.now = new Date(created.getTime() + 2 * 60 * 1000)

    PostCard {
        id: card
        x: 16
        y: 16
        width: scene.width - 32
        post: ({
            id: "p4", userId: "u2", username: "", createdAt: scene.created,
            isVideo: false, mediaType: "image",
            imageUrl: Gallery.sample("landscape.jpg"), displayImage: Gallery.sample("landscape.jpg"),
            caption: "", tags: [], placeName: ""
        })
        likeCount: 0
        commentCount: 0
    }

}
