import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A user with several discoveries: a liked photo, a video, a bare post; names are not links.
UserProfileScreen {
    userId: "u-ture"
    username: "ture"

    function ago(minutes: int): string {
        return new Date(Date.now() - minutes * 60000).toISOString();
    }

    Component.onCompleted: SceneState.userProfile(controller, {
        loaded: true, myId: "u-anna",
        posts: [
            { id: "p1", user_id: "u-ture", username: "ture", created_at: ago(5), media_type: "image",
              image_url: Gallery.sample("landscape.jpg").toString(),
              caption: "Ett flyttblock mitt på ängen, säkert lämnat av isen.",
              tags: ["sten", "istid"], place_name: "Gotska Sandön" },
            { id: "p2", user_id: "u-ture", username: "ture", created_at: ago(60 * 30), media_type: "video",
              image_url: "file:///no/such/video.mp4", caption: "Ödlan i solen", tags: ["ödla"] },
            { id: "p3", user_id: "u-ture", username: "ture", created_at: ago(60 * 24 * 12), media_type: "image",
              image_url: Gallery.sample("portrait.jpg").toString() }
        ],
        likeCounts: { p1: 7, p3: 1 },
        likedByMe: ["p1"],
        commentCounts: { p1: 2 }
    })
}
