import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A photo with its own position whose place was not found: the offer shows the coordinates.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({
        photo: Gallery.sample("landscape.jpg").toString(), placeText: "Birka",
        photoPlace: { lat: 59.3349, lon: 17.5423 }
    }))
}
