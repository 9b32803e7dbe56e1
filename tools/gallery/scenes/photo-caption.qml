import QtQuick
import Lykoro
import LykoroGallery

// The photo view with a caption of a few lines below the fitted picture.
PhotoViewScreen {
    imageUrl: Gallery.sample("landscape.jpg")
    caption: "Ett flyttblock mitt på ängen, säkert lämnat av isen. Stenen är större än den ser ut: jag nådde knappt upp till kanten när jag stod bredvid."
}
