import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// The comments of a photo post, scrolled down to them: names and ages on one line, a text that
// wraps, a name that is empty, and the cross on the signed-in user's own comment only.
PostDetailScreen {
    id: screen

    function ago(minutes: int): string {
        return new Date(Date.now() - minutes * 60000).toISOString();
    }

    Component.onCompleted: SceneState.postDetail(controller, {
        myId: "u-anna", liked: true, likeCount: 12, loading: false,
        post: { id: "p1", user_id: "u-ture", username: "ture", created_at: "2024-05-18T08:42:00Z",
                media_type: "image", image_url: Gallery.sample("landscape.jpg").toString(),
                caption: "Ett flyttblock mitt på ängen, säkert lämnat av isen. Stenen är större än den ser ut.",
                tags: ["sten", "istid", "Ödla"], place_name: "Gotska Sandön" },
        comments: [
            { id: "c5", user_id: "u-lo", username: "lö", created_at: ago(3),
              body: "Vilken pjäs! Såg du om det fanns skålgropar på ovansidan? De syns bäst när solen står lågt, så kvällsljus är att föredra." },
            { id: "c4", user_id: "u-anna", username: "anna", created_at: ago(50), body: "Snyggt fynd." },
            { id: "c3", user_id: "u-bo", username: "", created_at: ago(60 * 27), body: "Hittade en liknande på Fårö i fjol." },
            { id: "c2", user_id: "u-anna", username: "anna", created_at: ago(60 * 24 * 3), body: "Tack! Den låg precis vid stigen." },
            { id: "c1", user_id: "u-ture", username: "ture", created_at: ago(60 * 24 * 9), body: "Första!" }
        ]
    })

    // Down to the comments once the list has laid them out.
    Timer {
        interval: 150
        running: true
        onTriggered: screen.list.contentY = Math.max(0, screen.list.contentHeight - screen.list.height)
    }
}
