import QtQuick
import QtQuick.Controls
import Lykoro

// Stands in for a page that is not built yet: its title bar with the back control, and an
// empty page below.
Page {
    id: root
    objectName: "placeholderPage"

    background: Rectangle {
        color: Theme.page
    }

    header: AppBar {
        title: root.title
        showBack: true
        backToolTip: "Tillbaka"
        onBackClicked: Navigation.back()
    }
}
