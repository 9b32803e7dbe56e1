import QtQuick
import Lykoro
import LykoroScenes

// The page as it opens: the full picture still on its way (nothing stands in for it) and the
// comments still loading.
PostDetailScreen {
    Component.onCompleted: SceneState.postDetail(controller, {
        liked: false, likeCount: 3,
        post: { id: "p1", user_id: "u-ture", username: "ture", created_at: "2024-05-18T08:42:00Z",
                media_type: "image", image_url: "image://stalled/photo.jpg",
                caption: "Runsten vid kyrkan", tags: ["runsten"], place_name: "Hablingbo kyrka" }
    })
}
