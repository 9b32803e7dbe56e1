import QtQuick
import Lykoro
import LykoroGallery

// A post the user likes: pink heart, also with no other likes (the label then reads Gilla).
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
            id: "p5", userId: "u2", username: "anna", createdAt: scene.created,
            isVideo: false, mediaType: "image",
            imageUrl: Gallery.sample("portrait.jpg"), displayImage: Gallery.sample("portrait.jpg"),
            caption: "Hittade den här vid stigen.", tags: [], placeName: ""
        })
        liked: true
        likeCount: 0
        commentCount: 3
    }

}
