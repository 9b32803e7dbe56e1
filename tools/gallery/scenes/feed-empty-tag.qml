import QtQuick
import Lykoro
import LykoroScenes

// A chosen tag that no loaded post carries in this mode.
FeedScreen {
    Component.onCompleted: SceneState.feed(controller, {
        loaded: true, username: "anna", myId: "u-anna", mode: "mine", tag: "sten",
        posts: [{ id: "p1", user_id: "u-ture", username: "ture", image_url: "", tags: ["sten"],
                  created_at: new Date(Date.now() - 3600000).toISOString() }]
    })
}
