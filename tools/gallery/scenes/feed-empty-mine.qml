import QtQuick
import Lykoro
import LykoroScenes

// The user's own posts, of which there are none yet.
FeedScreen {
    Component.onCompleted: SceneState.feed(controller, {
        loaded: true, username: "anna", myId: "u-anna", mode: "mine",
        posts: [{ id: "p1", user_id: "u-ture", username: "ture", image_url: "", caption: "Någon annans",
                  created_at: new Date(Date.now() - 3600000).toISOString() }]
    })
}
