import QtQuick
import Lykoro

// The trash while it is read: the title and the spinner only.
TrashScreen {
}
