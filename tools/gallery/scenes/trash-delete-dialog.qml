import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// The question before a post in the trash is deleted for good.
TrashScreen {
    id: screen

    Component.onCompleted: SceneState.trash(controller, {
        loading: false,
        posts: [
            { id: "t1", user_id: "u-anna", username: "anna", created_at: "2024-05-18T08:42:00Z", media_type: "image",
              image_url: Gallery.sample("landscape.jpg").toString(), caption: "Flyttblock på ängen", trashed: true },
            { id: "t2", user_id: "u-anna", username: "anna", created_at: "2024-04-30T19:30:00Z", media_type: "video",
              image_url: "file:///no/such/video.mp4", trashed: true }
        ]
    })

    // Asked once the screen is in the window.
    Timer {
        interval: 50
        running: true
        onTriggered: screen.askDelete("t1")
    }
}
