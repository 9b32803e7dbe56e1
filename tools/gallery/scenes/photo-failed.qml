import QtQuick
import Lykoro

// The photo view when the picture cannot be had: the broken-image symbol, the caption kept.
PhotoViewScreen {
    imageUrl: "qrc:/gallery/samples/missing.jpg"
    caption: "Ett flyttblock mitt på ängen."
}
