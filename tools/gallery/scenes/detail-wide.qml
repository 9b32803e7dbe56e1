import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A window much wider than a phone: the page stays a centred column of readable width.
PostDetailScreen {
    readonly property int galleryWidth: 1100
    readonly property int galleryHeight: 800

    function ago(minutes: int): string {
        return new Date(Date.now() - minutes * 60000).toISOString();
    }

    Component.onCompleted: SceneState.postDetail(controller, {
        myId: "u-anna", liked: true, likeCount: 4, loading: false,
        post: { id: "p1", user_id: "u-ture", username: "ture", created_at: "2024-05-18T08:42:00Z",
                media_type: "image", image_url: Gallery.sample("landscape.jpg").toString(),
                caption: "Ett flyttblock mitt på ängen.", tags: ["sten", "istid"], place_name: "Gotska Sandön" },
        comments: [
            { id: "c1", user_id: "u-anna", username: "anna", created_at: ago(5), body: "Snyggt fynd." }
        ]
    })
}
