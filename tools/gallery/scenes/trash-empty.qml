import QtQuick
import Lykoro
import LykoroScenes

// An empty trash: the faint trash can and its line.
TrashScreen {
    Component.onCompleted: SceneState.trash(controller, { loading: false })
}
