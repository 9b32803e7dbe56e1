import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A publication on its way: the button reads Publicerar... with a spinner and takes no clicks.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({
        photo: Gallery.sample("portrait.jpg").toString(), caption: "Gammal ek", tags: ["natur"],
        placeText: "Ekoparken", publishing: true
    }))
}
