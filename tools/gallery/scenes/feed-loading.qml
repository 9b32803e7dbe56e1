import QtQuick
import Lykoro

// The feed before its first list has arrived: title, progress and the new-post button only.
FeedScreen {
}
