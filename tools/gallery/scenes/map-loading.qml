import QtQuick
import Lykoro

// The map screen while posts and position are still on their way: the spinner alone.
MapScreen {
}
