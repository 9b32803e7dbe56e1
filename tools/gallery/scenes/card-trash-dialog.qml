import QtQuick
import Lykoro
import LykoroGallery

// The own post with the trash question open.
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
        own: true
        post: ({
            id: "p8", userId: "me", username: "jag", createdAt: scene.created,
            isVideo: false, mediaType: "image",
            imageUrl: Gallery.sample("landscape.jpg"), displayImage: Gallery.sample("landscape.jpg"),
            caption: "Min egen upptäckt.", tags: ["sten"], placeName: "Visby"
        })
        likeCount: 2
        commentCount: 0
    }

    // Asked once the card is in the window.
    Timer {
        interval: 50
        running: true
        onTriggered: card.confirmTrash()
    }
}
