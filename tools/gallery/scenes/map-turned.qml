import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// The map turned by 30 degrees: the tiles turn, the pins and the position marker stay upright.
MapScreen {
    function post(id: string, lat: real, lon: real): var {
        return { id: id, user_id: "u-anna", username: "anna", created_at: "2024-05-18T08:42:00Z",
                 media_type: "image", image_url: "file:///no/such/photo.jpg", latitude: lat, longitude: lon };
    }

    onMapChanged: {
        if (map) {
            map.tileSource = Gallery.tiles;
            map.bearing = 30;
        }
    }

    Component.onCompleted: SceneState.map(controller, {
        posts: [post("p1", 59.3326, 18.0649), post("p2", 59.3260, 18.0720), post("p3", 59.3365, 18.0560)],
        ownPosition: { latitude: 59.3293, longitude: 18.0686 },
        loading: false
    })
}
