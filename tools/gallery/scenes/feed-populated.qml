import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A feed with the kinds of post a user meets: a liked photo with everything, a portrait photo,
// a video, a bare post, and a place name too long for its line.
FeedScreen {
    id: screen

    function ago(minutes: int): string {
        return new Date(Date.now() - minutes * 60000).toISOString();
    }

    Component.onCompleted: SceneState.feed(controller, {
        loaded: true, username: "anna", myId: "u-anna",
        posts: [
            { id: "p1", user_id: "u-ture", username: "ture", created_at: ago(2), media_type: "image",
              image_url: Gallery.sample("landscape.jpg").toString(),
              caption: "Ett flyttblock mitt på ängen, säkert lämnat av isen.",
              tags: ["sten", "istid"], place_name: "Gotska Sandön" },
            { id: "p2", user_id: "u-anna", username: "anna", created_at: ago(95), media_type: "image",
              image_url: Gallery.sample("portrait.jpg").toString(),
              caption: "Runsten vid kyrkan", tags: ["runsten", "Sten"],
              place_name: "Hablingbo kyrka, Gotland, Sverige — vid södra muren, bakom stigluckan" },
            { id: "p3", user_id: "u-lo", username: "lö", created_at: ago(60 * 26), media_type: "video",
              image_url: "file:///no/such/video.mp4", caption: "Ödlan i solen", tags: ["ödla"] },
            { id: "p4", user_id: "u-ture", username: "", created_at: ago(60 * 24 * 9), media_type: "image",
              image_url: Gallery.sample("landscape.jpg").toString() }
        ],
        likeCounts: { p1: 12, p2: 1 },
        likedByMe: ["p1"],
        commentCounts: { p1: 3 }
    })
}
