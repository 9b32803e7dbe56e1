import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A video chosen: a black square with the play symbol and the badge.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({ video: "mp4", caption: "Ödlan i solen" }))
}
