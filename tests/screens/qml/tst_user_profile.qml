import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// One user's discoveries, opened through the navigation above a first page as from the feed.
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

    TestCase {
        id: testCase
        name: "UserProfileScreen"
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

        // A fresh user of its own, signed in.
        function signIn(): string {
            const email = backend.signIn(backend.freshEmail("visare"));
            backend.claimName("Visare " + run + "_" + (++users));
            return email;
        }

        // Opens the profile page and waits for its first load.
        function openProfile(userId: string, username: string): Item {
            const page = Navigation.openUserProfile(userId, username);
            verify(page);
            tryCompare(stack, "busy", false);
            compare(stack.currentItem, page);
            tryVerify(function () { return !page.controller.loading; }, 10000);
            page.list.forceLayout();
            return page;
        }

        // One entry of the list: a card, and above the first one the header.
        function entry(page: Item, index: int): Item {
            page.list.positionViewAtIndex(index, ListView.Beginning);
            page.list.forceLayout();
            return page.list.itemAtIndex(index);
        }

        function card(page: Item, index: int): Item {
            return entry(page, index).card;
        }

        // The title, the header with its count and the empty text, by how many discoveries the
        // user has outside the trash.
        function test_header_and_empty_text_data() {
            return [
                { tag: "none", name: "Tom", published: 0, trashed: 0, letter: "T" },
                { tag: "only trashed", name: "Gömd", published: 0, trashed: 1, letter: "G" },
                { tag: "one", name: "ödla", published: 1, trashed: 0, letter: "Ö" },
                { tag: "three", name: "Ture", published: 3, trashed: 1, letter: "T" },
                { tag: "no name", name: "", published: 1, trashed: 0, letter: "?" }
            ];
        }
        function test_header_and_empty_text(data) {
            const author = backend.freshEmail("forfattare");
            for (let i = 0; i < data.published; ++i)
                backend.publishAs(author, data.name, { caption: "nummer " + i });
            for (let i = 0; i < data.trashed; ++i)
                backend.publishAs(author, data.name, { caption: "slängd", trashed: true });
            const authorId = backend.userIdOf(author);
            signIn();

            const page = openProfile(authorId, data.name);
            compare(findChild(page, "title").text, "@" + data.name);
            const empty = findChild(page, "emptyText");
            compare(empty.visible, data.published === 0);
            compare(page.list.visible, data.published > 0);
            verify(!findChild(page, "loadingIndicator").visible);
            if (data.published === 0) {
                compare(empty.text, "Inga inlägg från @" + data.name);
                return;
            }
            const header = findChild(entry(page, 0), "profileHeader");
            verify(header.visible);
            compare(findChild(header, "headerName").text, "@" + data.name);
            compare(findChild(header, "headerCount").text, data.published + " upptäckter");
            compare(findChild(findChild(header, "headerAvatar"), "letter").text, data.letter);
            compare(page.list.count, data.published);
            // Newest first; the header stands above the first card only.
            compare(card(page, 0).caption, "nummer " + (data.published - 1));
            if (data.published > 1) {
                verify(!findChild(entry(page, 1), "profileHeader").visible);
                compare(card(page, data.published - 1).caption, "nummer 0");
            }
        }

        // The cards here do not lead to the user; the like shows at once and is stored.
        function test_cards_and_like() {
            const author = backend.freshEmail("gillad");
            const postId = backend.publishAs(author, "Gillad " + run, { caption: "en sten" });
            const authorId = backend.userIdOf(author);
            signIn();
            const page = openProfile(authorId, "Gillad " + run);
            const first = card(page, 0);
            verify(!first.userTappable);
            verify(!first.own);
            verify(!findChild(first, "userTapArea").enabled);
            mouseClick(findChild(first, "userName"));
            compare(stack.depth, 2);

            const like = findChild(first, "likeButton");
            compare(findChild(like, "label").text, "Gilla");
            mouseClick(like);
            compare(findChild(like, "label").text, "1");
            verify(first.liked);
            tryVerify(function () { return backend.likeCount(postId) === 1; }, 10000);
            mouseClick(like);
            compare(findChild(like, "label").text, "Gilla");
            verify(!first.liked);
            tryVerify(function () { return backend.likeCount(postId) === 0; }, 10000);
        }

        // The comment button opens the post; back on this page the list is read again and the
        // card shows the comment added meanwhile.
        function test_post_page_and_reload_on_return() {
            const author = backend.freshEmail("kommenterad");
            const postId = backend.publishAs(author, "Kommenterad " + run, { caption: "en ödla" });
            const authorId = backend.userIdOf(author);
            signIn();
            const page = openProfile(authorId, "Kommenterad " + run);
            const comment = findChild(card(page, 0), "commentButton");
            compare(findChild(comment, "label").text, "Kommentera");

            mouseClick(comment);
            tryCompare(stack, "depth", 3);
            tryCompare(stack, "busy", false);
            compare(findChild(stack.currentItem, "title").text, "@Kommenterad " + run);
            verify(backend.commentAs(author, "kommentator", postId, "Fin!"));
            Navigation.back();
            tryCompare(stack, "depth", 2);
            tryCompare(stack, "busy", false);
            tryVerify(function () {
                return findChild(card(page, 0), "commentButton").text === "1";
            }, 10000);
        }

        // The signed-in user's own post can be trashed from here; the list then loads again.
        function test_own_post_trashed() {
            const email = signIn();
            const myName = backend.username();
            const kept = backend.publishAs(email, myName, { caption: "stannar" });
            const trashed = backend.publishAs(email, myName, { caption: "slängs" });
            const page = openProfile(backend.myId(), myName);
            compare(page.list.count, 2);
            const first = card(page, 0);
            compare(first.post.id, trashed);
            verify(first.own);

            first.confirmTrash();
            const dialog = first.trashDialog;
            tryVerify(function () { return dialog.opened; });
            mouseClick(dialog.acceptButton);
            tryVerify(function () { return page.controller.count === 1; }, 10000);
            compare(findChild(entry(page, 0), "headerCount").text, "1 upptäckter");
            compare(backend.trashedIds(), [trashed]);
            compare(backend.postIdsOf(backend.myId()), [kept]);
        }
    }
}
