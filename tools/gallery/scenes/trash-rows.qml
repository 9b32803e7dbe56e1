import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// The trash with every kind of row: photos with and without caption, a caption too long for
// its line, videos with and without caption (one with a thumbnail, still not loaded), and a
// photo whose picture cannot be loaded and one whose picture is still on its way.
TrashScreen {

    readonly property var rows: [
        { id: "t1", user_id: "u-anna", username: "anna", created_at: "2024-05-18T08:42:00Z", media_type: "image",
          image_url: Gallery.sample("landscape.jpg").toString(), caption: "Flyttblock på ängen", trashed: true },
        { id: "t2", user_id: "u-anna", username: "anna", created_at: "2024-05-12T16:05:00Z", media_type: "image",
          image_url: Gallery.sample("landscape.jpg").toString(), thumb_url: Gallery.sample("portrait.jpg").toString(),
          trashed: true },
        { id: "t3", user_id: "u-anna", username: "anna", created_at: "2024-04-30T19:30:00Z", media_type: "video",
          image_url: "file:///no/such/video.mp4", thumb_url: Gallery.sample("portrait.jpg").toString(), trashed: true },
        { id: "t4", user_id: "u-anna", username: "anna", created_at: "2024-04-02T11:15:00Z", media_type: "video",
          image_url: "file:///no/such/video.mp4", caption: "Ödlan i solen", trashed: true },
        { id: "t5", user_id: "u-anna", username: "anna", created_at: "2024-01-09T07:00:00Z", media_type: "image",
          image_url: "file:///no/such/photo.jpg",
          caption: "En runsten vid den gamla kyrkogårdsmuren, nästan helt dold av murgröna och mossa", trashed: true },
        { id: "t6", user_id: "u-anna", username: "anna", created_at: "2023-12-24T15:00:00Z", media_type: "image",
          image_url: "image://stalled/photo.jpg", caption: "Laddas fortfarande", trashed: true }
    ]

    Component.onCompleted: SceneState.trash(controller, { loading: false, posts: rows })
}
