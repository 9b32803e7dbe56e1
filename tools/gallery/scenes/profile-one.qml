import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A user with one discovery: the header says "1 upptäckter" above its card.
UserProfileScreen {
    userId: "u-lo"
    username: "lö"

    Component.onCompleted: SceneState.userProfile(controller, {
        loaded: true, myId: "u-anna",
        posts: [
            { id: "p1", user_id: "u-lo", username: "lö", created_at: new Date(Date.now() - 3 * 3600000).toISOString(),
              media_type: "image", image_url: Gallery.sample("portrait.jpg").toString(),
              caption: "Runsten vid kyrkan", tags: ["runsten"], place_name: "Hablingbo kyrka" }
        ],
        likeCounts: { p1: 1 }
    })
}
