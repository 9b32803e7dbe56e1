import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A post without caption, tags and place: the like row, then the time directly.
PostDetailScreen {
    Component.onCompleted: SceneState.postDetail(controller, {
        myId: "u-anna", liked: false, likeCount: 0, loading: false,
        post: { id: "p4", user_id: "u-anna", username: "anna", created_at: "2024-05-01T10:00:00Z",
                media_type: "image", image_url: Gallery.sample("portrait.jpg").toString() },
        comments: []
    })
}
