import QtQuick
import Lykoro
import LykoroScenes

// A video post: the black square with the play symbol, no badge; one comment.
PostDetailScreen {
    function ago(minutes: int): string {
        return new Date(Date.now() - minutes * 60000).toISOString();
    }

    Component.onCompleted: SceneState.postDetail(controller, {
        myId: "u-anna", liked: false, likeCount: 1, loading: false,
        post: { id: "p3", user_id: "u-lo", username: "lö", created_at: "2024-06-02T17:05:00Z",
                media_type: "video", image_url: "file:///no/such/video.mp4",
                thumb_url: "file:///no/such/video_thumb.jpg",
                caption: "Ödlan i solen", tags: ["ödla"], place_name: "Hoburgen" },
        comments: [
            { id: "c1", user_id: "u-ture", username: "ture", created_at: ago(12), body: "Snabb liten rackare." }
        ]
    })
}
