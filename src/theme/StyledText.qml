import QtQuick
import QtQuick.Controls
import Lykoro

// A label in one of the theme's text styles: font, colour and line height from `textStyle`.
Label {
    id: root

    property TextStyle textStyle: Theme.bodyMedium

    font: textStyle.font
    color: textStyle.color
    lineHeightMode: Text.FixedHeight
    lineHeight: textStyle.lineHeight
}
