import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// The map around the own position in Stockholm: pins of discoveries round about, the blue
// position marker above them.
MapScreen {
    id: screen

    function post(id: string, lat: real, lon: real): var {
        return { id: id, user_id: "u-anna", username: "anna", created_at: "2024-05-18T08:42:00Z",
                 media_type: "image", image_url: "file:///no/such/photo.jpg", latitude: lat, longitude: lon };
    }

    onMapChanged: {
        if (map)
            map.tileSource = Gallery.tiles;
    }

    Component.onCompleted: SceneState.map(controller, {
        posts: [post("p1", 59.3326, 18.0649), post("p2", 59.3260, 18.0720), post("p3", 59.3365, 18.0560),
                post("p4", 59.3285, 18.0530), post("p5", 59.3220, 18.0640)],
        ownPosition: { latitude: 59.3293, longitude: 18.0686 },
        loading: false
    })
}
