import QtQuick
import Lykoro
import LykoroGallery

// A video post: black square, play symbol, the Video badge; nothing loaded.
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
            id: "p3", userId: "u2", username: "cilla", createdAt: scene.created,
            isVideo: true, mediaType: "video",
            imageUrl: "https://example.invalid/film.mp4", displayImage: Gallery.sample("landscape.jpg"),
            caption: "Forsen i maj.", tags: ["vatten"], placeName: "Storforsen"
        })
        likeCount: 12
        commentCount: 12
    }

}
