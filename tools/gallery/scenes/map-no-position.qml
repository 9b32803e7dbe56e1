import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// No own position: the map over Sweden at the default centre and zoom, pins spread over the
// country, and the notice about the missing position at the bottom.
MapScreen {
    function post(id: string, lat: real, lon: real): var {
        return { id: id, user_id: "u-anna", username: "anna", created_at: "2024-05-18T08:42:00Z",
                 media_type: "image", image_url: "file:///no/such/photo.jpg", latitude: lat, longitude: lon };
    }

    onMapChanged: {
        if (map)
            map.tileSource = Gallery.tiles;
    }

    Component.onCompleted: SceneState.map(controller, {
        posts: [post("p1", 57.7089, 11.9746), post("p2", 59.8586, 17.6389), post("p3", 58.4108, 15.6214),
                post("p4", 60.6749, 17.1413)],
        loading: false
    })
}
