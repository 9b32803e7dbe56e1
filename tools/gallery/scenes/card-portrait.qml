import QtQuick
import Lykoro
import LykoroGallery

// A portrait photo, cropped to the square across the card.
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
            id: "p2", userId: "u2", username: "björn", createdAt: scene.created,
            isVideo: false, mediaType: "image",
            imageUrl: Gallery.sample("portrait.jpg"), displayImage: Gallery.sample("portrait.jpg"),
            caption: "Vit sten i mossan.", tags: ["sten"], placeName: "Tyresta"
        })
        likeCount: 1
        commentCount: 0
    }

}
