import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// No position could be had.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({ photo: Gallery.sample("landscape.jpg").toString(), message: "Kunde inte hämta plats (behörighet av?)" }))
}
