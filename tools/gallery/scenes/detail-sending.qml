import QtQuick
import Lykoro
import LykoroGallery
import LykoroScenes

// A comment of three lines on its way: the field holds it and the send button turns its ring.
PostDetailScreen {
    function ago(minutes: int): string {
        return new Date(Date.now() - minutes * 60000).toISOString();
    }

    Component.onCompleted: {
        SceneState.postDetail(controller, {
            myId: "u-anna", liked: false, likeCount: 2, loading: false, sending: true,
            draft: "Det här är en skålgropssten, tror jag.\nGroparna syns bäst i låg sol.\nVar fanns den exakt?",
            post: { id: "p1", user_id: "u-ture", username: "ture", created_at: "2024-05-18T08:42:00Z",
                    media_type: "image", image_url: Gallery.sample("landscape.jpg").toString(),
                    caption: "Ett flyttblock mitt på ängen.", tags: ["sten"] },
            comments: [
                { id: "c1", user_id: "u-lo", username: "lö", created_at: ago(8), body: "Snyggt!" }
            ]
        });
        commentField.cursorPosition = commentField.length;
    }
}
