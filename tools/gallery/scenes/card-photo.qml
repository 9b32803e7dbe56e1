import QtQuick
import Lykoro
import LykoroGallery

// A photo post as the feed shows it: caption, tags and place, some likes and comments.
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
            id: "p1", userId: "u2", username: "anna", createdAt: scene.created,
            isVideo: false, mediaType: "image",
            imageUrl: Gallery.sample("landscape.jpg"), displayImage: Gallery.sample("landscape.jpg"),
            caption: "Ett flyttblock mitt på ängen, säkert lämnat av isen. Stenen är större än den ser ut.",
            tags: ["sten", "istid", "Ödla"], placeName: "Gotska Sandön"
        })
        likeCount: 4
        commentCount: 2
    }

}
