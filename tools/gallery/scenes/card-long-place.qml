import QtQuick
import Lykoro
import LykoroGallery

// A long place name gives way to the time with an ellipsis; many tags wrap.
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
            id: "p6", userId: "u2", username: "david_med_ett_långt_namn", createdAt: scene.created,
            isVideo: false, mediaType: "image",
            imageUrl: Gallery.sample("landscape.jpg"), displayImage: Gallery.sample("landscape.jpg"),
            caption: "Rösen på höjden.",
            tags: ["fornlämning", "bronsålder", "Sten", "sten", "utsikt", "hav"],
            placeName: "Naturreservatet vid den stora sjön norr om den gamla kyrkbyn i socknen"
        })
        likeCount: 7
        commentCount: 1
    }

}
