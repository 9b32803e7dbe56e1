import QtQuick
import Lykoro
import LykoroGallery

// A photo post while its picture is on its way: the spinner on the plain square.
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
            id: "p9", userId: "u2", username: "erik", createdAt: scene.created,
            isVideo: false, mediaType: "image",
            imageUrl: "image://stalled/full.jpg", displayImage: "image://stalled/thumb.jpg",
            caption: "", tags: [], placeName: ""
        })
        likeCount: 0
        commentCount: 0
    }

}
