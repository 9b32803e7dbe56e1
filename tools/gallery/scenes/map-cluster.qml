import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// Pins that would overlap at this zoom drawn as numbered groups: seven finds in central
// Stockholm and three in Uppsala, with a lone pin in Västerås and the own position.
MapScreen {
    function post(id: string, lat: real, lon: real): var {
        return { id: id, user_id: "u-anna", username: "anna", created_at: "2024-05-18T08:42:00Z",
                 media_type: "image", image_url: "file:///no/such/photo.jpg", latitude: lat, longitude: lon };
    }

    onMapChanged: {
        if (map) {
            map.tileSource = Gallery.tiles;
            // After the screen has put the map on its first view.
            Qt.callLater(() => map.moveTo(59.55, 17.6, 8));
        }
    }

    Component.onCompleted: SceneState.map(controller, {
        posts: [post("s1", 59.3293, 18.0686), post("s2", 59.3326, 18.0649), post("s3", 59.3260, 18.0720),
                post("s4", 59.3365, 18.0560), post("s5", 59.3285, 18.0530), post("s6", 59.3220, 18.0640),
                post("s7", 59.3400, 18.0900), post("u1", 59.8586, 17.6389), post("u2", 59.8600, 17.6450),
                post("u3", 59.8500, 17.6300), post("v1", 59.6099, 16.5448)],
        ownPosition: { latitude: 59.20, longitude: 17.90 },
        loading: false
    })
}
