import QtQuick
import Lykoro
import LykoroScenes

// No comments yet, and a picture that could not be loaded.
PostDetailScreen {
    Component.onCompleted: SceneState.postDetail(controller, {
        liked: false, likeCount: 1, loading: false,
        post: { id: "p1", user_id: "u-ture", username: "ture", created_at: "2024-05-18T08:42:00Z",
                media_type: "image", image_url: "file:///no/such/photo.jpg",
                caption: "Runsten vid kyrkan", tags: ["runsten"],
                place_name: "Hablingbo kyrka, Gotland, Sverige — vid södra muren, bakom stigluckan" },
        comments: []
    })
}
