import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A photo that could not be read.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({ message: "Kunde inte hämta bilden: filen är ingen bild som kan visas" }))
}
