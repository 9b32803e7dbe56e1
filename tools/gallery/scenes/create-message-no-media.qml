import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// Publish pressed with nothing chosen.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({ caption: "Bara text", message: "Välj ett foto eller en video först" }))
}
