import QtQuick
import Lykoro

// The photo view while its picture is on its way: the orange spinner on black.
PhotoViewScreen {
    imageUrl: "image://stalled/photo.jpg"
    caption: "Ett flyttblock mitt på ängen."
}
