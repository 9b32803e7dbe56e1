import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A window much wider than a phone: header and cards stay one centred, readable column.
UserProfileScreen {
    readonly property int galleryWidth: 1100
    readonly property int galleryHeight: 700
    userId: "u-ture"
    username: "ture"

    Component.onCompleted: SceneState.userProfile(controller, {
        loaded: true, myId: "u-anna",
        posts: [
            { id: "p1", user_id: "u-ture", username: "ture", created_at: new Date(Date.now() - 120000).toISOString(),
              media_type: "image", image_url: Gallery.sample("landscape.jpg").toString(),
              caption: "Ett flyttblock mitt på ängen, säkert lämnat av isen.", tags: ["sten"] },
            { id: "p2", user_id: "u-ture", username: "ture", created_at: new Date(Date.now() - 7200000).toISOString(),
              media_type: "image", image_url: Gallery.sample("portrait.jpg").toString() }
        ]
    })
}
