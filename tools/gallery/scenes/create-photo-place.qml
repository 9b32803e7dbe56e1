import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A photo that carries its own position: the offer under the place field.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({
        photo: Gallery.sample("landscape.jpg").toString(), tags: ["viking"],
        photoPlace: { lat: 59.3349, lon: 17.5423, name: "Björkö, Stockholms län" }
    }))
}
