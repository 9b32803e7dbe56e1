import QtQuick
import Lykoro
import LykoroGallery

// The photo view zoomed in 2.5 times about the stone, no caption.
PhotoViewScreen {
    id: screen
    imageUrl: Gallery.sample("portrait.jpg")
    caption: ""
    onImageStatusChanged: {
        if (imageStatus === Image.Ready)
            screen.zoomBy(2.5, screen.width / 2, screen.height * 0.6);
    }
}
