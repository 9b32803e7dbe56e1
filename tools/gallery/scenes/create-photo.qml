import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A photo chosen, with a caption, three tags, a place and its coordinates.
CreatePostScreen {
    // Tall enough for the whole form.
    property int galleryWidth: 480
    property int galleryHeight: 1180

    Component.onCompleted: SceneState.createPost(controller, ({
        photo: Gallery.sample("landscape.jpg").toString(),
        caption: "Ett flyttblock mitt på ängen, säkert lämnat av isen.",
        tags: ["sten", "istid", "Ödla"], placeText: "Gotska Sandön", position: [58.3667, 19.25]
    }))
}
