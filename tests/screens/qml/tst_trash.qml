import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// The trash, opened through the navigation above a first page as from the feed's menu.
Item {
    id: host
    width: 480
    height: 800

    StackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: firstPage
        Item {}
    }

    SignalSpy {
        id: loadingSpy
        signalName: "loadingChanged"
    }

    TestCase {
        id: testCase
        name: "TrashScreen"
        when: windowShown

        property int run: Date.now() % 100000
        property int users: 0

        function init() {
            Navigation.stack = stack;
            stack.push(firstPage, {}, StackView.Immediate);
        }

        function cleanup() {
            stack.clear(StackView.Immediate);
            backend.signOut();
        }

        // A fresh user of its own, signed in; returns the address and the name.
        function signIn(): var {
            const email = backend.signIn(backend.freshEmail("slangare"));
            const name = "Slängare " + run + "_" + (++users);
            backend.claimName(name);
            return { email: email, name: name };
        }

        // Opens the trash and waits for its first load.
        function openTrash(): Item {
            const page = Navigation.openTrash();
            verify(page);
            tryCompare(stack, "busy", false);
            tryVerify(function () { return !page.controller.loading; }, 10000);
            page.list.forceLayout();
            return page;
        }

        // The row of a post, or null when it is not shown.
        function rowOf(page: Item, postId: string): Item {
            page.list.forceLayout();
            for (let i = 0; i < page.list.count; ++i) {
                page.list.positionViewAtIndex(i, ListView.Contain);
                const row = page.list.itemAtIndex(i);
                if (row && row.postId === postId)
                    return row;
            }
            return null;
        }

        function test_empty_trash() {
            const me = signIn();
            backend.publishAs(me.email, me.name, { caption: "inte slängd" });
            const page = openTrash();
            compare(findChild(page, "title").text, "Papperskorg");
            verify(findChild(page, "emptyView").visible);
            compare(findChild(page, "emptyText").text, "Papperskorgen är tom");
            compare(findChild(page, "emptyIcon").name, "delete_outline");
            verify(!page.list.visible);
            verify(!findChild(page, "loadingIndicator").visible);
        }

        // Each kind of post gets its title and its preview; a video loads no picture.
        function test_rows() {
            const me = signIn();
            const missing = "http://127.0.0.1:9/none.jpg";
            const photo = backend.publishAs(me.email, me.name,
                { caption: "En mycket lång bildtext om en sten som ligger vid vägen och har legat där länge", trashed: true, image_url: missing });
            const bare = backend.publishAs(me.email, me.name, { trashed: true, image_url: missing });
            const video = backend.publishAs(me.email, me.name,
                { trashed: true, media_type: "video", image_url: missing, thumb_url: missing });
            const page = openTrash();
            verify(page.list.visible);
            compare(page.list.count, 3);

            const expected = [[photo, "En mycket lång bildtext om en sten som ligger vid vägen och har legat där länge", false],
                              [bare, "Foto", false], [video, "Video", true]];
            for (const [id, title, isVideo] of expected) {
                const row = rowOf(page, id);
                verify(row, id);
                const titleLabel = findChild(row, "rowTitle");
                compare(titleLabel.text, title);
                compare(titleLabel.maximumLineCount, 1);
                compare(findChild(row, "rowTime").text, Fmt.full(row.post.createdAt));
                verify(findChild(row, "rowTime").text !== "");
                compare(findChild(row, "videoPreview").visible, isVideo);
                compare(findChild(row, "photoPreview").visible, !isVideo);
                // A video's address is never asked for a picture, thumbnail or not.
                compare(findChild(row, "previewImage").source.toString(), isVideo ? "" : missing);
                compare(findChild(row, "restoreButton").toolTipText, "Återställ");
                compare(findChild(row, "restoreButton").iconColor, Theme.tertiary);
                compare(findChild(row, "deleteButton").toolTipText, "Radera permanent");
                compare(findChild(row, "deleteButton").iconColor, Theme.error);
                if (!isVideo) {
                    // The address answers nothing: the plain square stands in its place.
                    tryVerify(function () { return findChild(row, "failedPreview").visible; }, 10000);
                    verify(!findChild(row, "shownPreview").visible);
                }
            }
            // The long caption stays on one line, shortened.
            const longTitle = findChild(rowOf(page, photo), "rowTitle");
            verify(longTitle.truncated);
            verify(longTitle.lineCount === 1);
        }

        // "Avbryt", Escape and a press outside the dialog answer no: nothing is sent and the
        // row stays; "Radera" deletes the post for good.
        function test_delete_dialog_answers() {
            const me = signIn();
            const postId = backend.publishAs(me.email, me.name, { caption: "kanske", trashed: true });
            const page = openTrash();
            const dialog = page.deleteDialog;
            loadingSpy.target = page.controller;
            loadingSpy.clear();
            for (const answer of ["cancel", "escape", "outside"]) {
                mouseClick(findChild(rowOf(page, postId), "deleteButton"));
                tryVerify(function () { return dialog.opened; });
                compare(findChild(dialog, "title").text, "Radera permanent?");
                compare(findChild(dialog, "message").text, "Det går inte att ångra.");
                compare(dialog.rejectButton.text, "Avbryt");
                compare(dialog.acceptButton.text, "Radera");
                if (answer === "cancel")
                    mouseClick(dialog.rejectButton);
                else if (answer === "escape")
                    keyClick(Qt.Key_Escape);
                else
                    mouseClick(host, 4, host.height - 4);
                tryVerify(function () { return !dialog.visible; });
                compare(loadingSpy.count, 0, answer);
                verify(rowOf(page, postId), answer);
                compare(backend.trashedIds(), [postId], answer);
            }

            mouseClick(findChild(rowOf(page, postId), "deleteButton"));
            tryVerify(function () { return dialog.opened; });
            mouseClick(dialog.acceptButton);
            tryVerify(function () { return loadingSpy.count === 2; }, 10000);
            verify(!page.controller.loading);
            compare(rowOf(page, postId), null);
            verify(findChild(page, "emptyView").visible);
            compare(backend.trashedIds(), []);
            compare(backend.postIdsOf(backend.myId()), []);
        }

        // Restoring asks nothing: the row leaves the list and the post is back among the
        // user's discoveries.
        function test_restore() {
            const me = signIn();
            const back = backend.publishAs(me.email, me.name, { caption: "tillbaka", trashed: true });
            const stays = backend.publishAs(me.email, me.name, { caption: "kvar", trashed: true });
            const page = openTrash();
            loadingSpy.target = page.controller;
            loadingSpy.clear();
            mouseClick(findChild(rowOf(page, back), "restoreButton"));
            verify(!page.deleteDialog.visible);
            tryVerify(function () { return loadingSpy.count === 2; }, 10000);
            compare(rowOf(page, back), null);
            verify(rowOf(page, stays));
            compare(backend.trashedIds(), [stays]);
            compare(backend.postIdsOf(backend.myId()), [back]);
        }
    }
}
