import QtQuick
import Lykoro
import LykoroScenes

// The side menu with a tag chosen in mode "mine": neither mode entry is selected, the tag is,
// and "Rensa tagg" is offered.
FeedScreen {
    id: screen

    Component.onCompleted: {
        SceneState.feed(controller, {
            loaded: true, username: "anna", myId: "u-anna", mode: "mine", tag: "sten",
            posts: [
                { id: "p1", user_id: "u-anna", username: "anna", image_url: "", tags: ["sten", "Sten"],
                  created_at: new Date().toISOString() },
                { id: "p2", user_id: "u-ture", username: "ture", image_url: "", tags: ["ödla", "istid", "åsar"],
                  created_at: new Date().toISOString() }
            ]
        });
    }

    // A popup opens only in a shown window.
    Timer {
        running: true
        interval: 50
        onTriggered: screen.menu.open()
    }
}
