import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A window much wider than a phone: the feed stays a centred column of readable width.
FeedScreen {
    readonly property int galleryWidth: 1100
    readonly property int galleryHeight: 700

    Component.onCompleted: SceneState.feed(controller, {
        loaded: true, username: "anna", myId: "u-anna",
        posts: [
            { id: "p1", user_id: "u-ture", username: "ture", created_at: new Date(Date.now() - 120000).toISOString(),
              media_type: "image", image_url: Gallery.sample("landscape.jpg").toString(),
              caption: "Ett flyttblock mitt på ängen, säkert lämnat av isen.", tags: ["sten", "istid"],
              place_name: "Gotska Sandön" }
        ],
        likeCounts: { p1: 2 }
    })
}
