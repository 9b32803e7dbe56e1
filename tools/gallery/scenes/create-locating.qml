import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// The position is being fetched: the place field shows a spinner in place of its button.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({ photo: Gallery.sample("portrait.jpg").toString(), placeText: "Birka" , locating: true }))
}
