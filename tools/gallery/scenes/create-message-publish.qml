import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// Publishing failed: every input is kept for another try.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({
        photo: Gallery.sample("landscape.jpg").toString(), caption: "Hällristningar vid vattnet",
        tags: ["historia", "brons"], placeText: "Tanum",
        message: "Kunde inte publicera: Inte inloggad"
    }))
}
