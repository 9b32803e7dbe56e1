import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro
import LykoroScenes

// The post page as a user sees and uses it, on a page stack as in the window, against the real
// local server.
Item {
    id: host
    width: 480
    height: 800

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item {}
    }

    Component {
        id: feedComponent
        FeedScreen {}
    }

    TestCase {
        id: testCase
        name: "PostDetailScreen"
        when: windowShown

        property int run: Date.now() % 100000
        // The signed-in user of the current test, and another user who posts and comments.
        property string myName
        property string otherEmail
        property string otherName
        // Each test's reader gets a name of its own: names are unique on the server.
        property int readers: 0

        function init() {
            Navigation.stack = stack;
            backend.clearOpenedUrls();
            myName = "Läsare " + run + "_" + (++readers);
            backend.signIn(backend.freshEmail("lasare"));
            backend.claimName(myName);
            otherEmail = backend.freshEmail("skribent");
            otherName = "Skribent " + run;
        }

        function cleanup() {
            stack.pop(null, StackView.Immediate);
            backend.signOut();
        }

        // A post of the other user with `fields` (caption, tags, place_name, media_type,
        // image_url), as the feed reads it.
        function publish(fields: var): var {
            const id = backend.publishAs(otherEmail, otherName, fields);
            verify(id !== "", "the post was published");
            const post = backend.post(id);
            verify(post !== undefined, "the post can be read");
            return post;
        }

        // The page for `post`, pushed as the feed pushes it, once its comments are read.
        function openPage(post: var, liked: bool, likeCount: int): Item {
            const page = Navigation.openPostDetail(post, liked, likeCount, null);
            verify(page, "the page opened");
            tryCompare(stack, "busy", false);
            tryVerify(() => !page.controller.loading, 10000, "the comments were read");
            return page;
        }

        function part(page: Item, name: string): Item {
            const found = findChild(page, name);
            verify(found, name + " is there");
            return found;
        }

        // The comment tiles on the page, top to bottom.
        function tiles(page: Item): var {
            const column = part(page, "commentsHeading").parent;
            const found = [];
            for (let i = 0; i < column.children.length; ++i) {
                const child = column.children[i];
                if (child.objectName === "commentTile")
                    found.push(child);
            }
            return found.sort((a, b) => a.y - b.y);
        }

        function tileTexts(page: Item): var {
            return tiles(page).map(t => findChild(t, "commentAuthor").text + ": " + findChild(t, "commentBody").text);
        }

        function test_everything_shown() {
            const post = publish({ caption: "Ett flyttblock vid stranden", tags: ["sten", "istid"],
                                   place_name: "Gotska Sandön" });
            const page = openPage(post, true, 1);
            compare(part(page, "title").text, "@" + otherName);
            compare(part(page, "likeCount").text, "1 gillningar");
            compare(part(page, "likeButton").iconName, "favorite");
            compare(part(page, "likeButton").iconColor, page.likedColor);
            const caption = part(page, "caption");
            verify(caption.visible);
            compare(caption.text, "Ett flyttblock vid stranden");
            compare(caption.lineHeight, 1.45);
            const tagRow = part(page, "tagRow");
            verify(tagRow.visible);
            compare(tagRow.spacing, 6);
            const chips = findChild(tagRow, "tagLabel");
            compare(chips.text, "#sten");
            verify(part(page, "placeIcon").visible);
            compare(part(page, "placeName").text, "Gotska Sandön");
            compare(part(page, "time").text, Fmt.full(post.createdAt));
            // No separator between place and time.
            const row = part(page, "placeTimeRow");
            for (let i = 0; i < row.children.length; ++i)
                verify(row.children[i].text !== "·", "no dot");
            compare(part(page, "commentsHeading").text, "Kommentarer");
            const empty = part(page, "noComments");
            verify(empty.visible);
            compare(empty.text, "Inga kommentarer än — bli först!");
            verify(!part(page, "commentsLoading").visible);
            compare(part(page, "commentField").placeholderText, "Skriv en kommentar...");
            // The full image is loaded, at the size shown.
            const photo = part(page, "photo");
            compare(String(photo.source), post.imageUrl);
            verify(photo.sourceSize.width > 0 && photo.sourceSize.width <= 640, photo.sourceSize.width);
            // The address answers 404: the broken-image symbol, and no play symbol.
            tryVerify(() => part(page, "brokenImage").visible, 10000);
            verify(!part(page, "playSymbol").visible);
        }

        function test_like_counts_data() {
            return [
                { tag: "none", liked: false, count: 0, text: "0 gillningar", after: "1 gillningar" },
                { tag: "liked, none counted", liked: true, count: 0, text: "0 gillningar", after: "0 gillningar" },
                { tag: "one", liked: false, count: 1, text: "1 gillningar", after: "2 gillningar" },
                { tag: "many, liked", liked: true, count: 12, text: "12 gillningar", after: "11 gillningar" }
            ];
        }
        function test_like_counts(data) {
            const post = publish({});
            const page = openPage(post, data.liked, data.count);
            const count = part(page, "likeCount");
            const heart = part(page, "likeButton");
            compare(count.text, data.text);
            compare(heart.iconName, data.liked ? "favorite" : "favorite_border");
            mouseClick(heart);
            compare(count.text, data.after);
            compare(heart.iconName, data.liked ? "favorite_border" : "favorite");
            compare(heart.iconColor, data.liked ? Theme.onSurface : page.likedColor);
            tryVerify(() => backend.storedLike(post.id) === !data.liked);
        }

        // Without caption, tags and place: the like row, then the time directly; no pin.
        function test_bare_post() {
            const page = openPage(publish({}), false, 0);
            verify(!part(page, "caption").visible);
            verify(!part(page, "tagRow").visible);
            verify(!part(page, "placeIcon").visible);
            verify(!part(page, "placeName").visible);
            const time = part(page, "time");
            compare(time.parent.x, 0);
            verify(time.text !== "");
        }

        // Only the own comment has the cross; it deletes at once, without a question.
        function test_own_comment_cross() {
            const post = publish({});
            verify(backend.commentAs(otherEmail, otherName, post.id, "Någon annans"));
            const page = openPage(post, false, 0);
            page.controller.send(); // nothing typed: nothing sent
            page.commentField.text = "Min egen";
            page.controller.send();
            tryVerify(() => tiles(page).length === 2);
            compare(tileTexts(page), ["@" + myName + ": Min egen", "@" + otherName + ": Någon annans"]);
            const [mine, theirs] = tiles(page);
            verify(!findChild(theirs, "deleteCommentButton").visible, "no cross on another's comment");
            const cross = findChild(mine, "deleteCommentButton");
            verify(cross.visible);
            compare(cross.toolTipText, "", "no tool tip");
            compare(findChild(findChild(mine, "commentAvatar"), "letter").text, myName[0].toUpperCase());
            mouseClick(cross);
            tryVerify(() => tiles(page).length === 1);
            compare(tileTexts(page), ["@" + otherName + ": Någon annans"]);
            compare(stack.depth, 2, "no dialog, no page");
            compare(backend.storedComments(post.id), ["Någon annans"]);
        }

        // Enter sends; Shift+Enter makes a new line.
        function test_enter_sends() {
            const post = publish({});
            const page = openPage(post, false, 0);
            const field = page.commentField;
            field.forceActiveFocus();
            keyClick("H");
            keyClick("e");
            keyClick("j");
            keyClick(Qt.Key_Return, Qt.ShiftModifier);
            keyClick("d");
            keyClick("u");
            compare(page.controller.draft, "Hej\ndu");
            compare(backend.storedComments(post.id), []);
            keyClick(Qt.Key_Return);
            tryVerify(() => tiles(page).length === 1);
            compare(tileTexts(page), ["@" + myName + ": Hej\ndu"]);
            compare(field.text, "");
            compare(page.controller.draft, "");
            // Blank text with Enter sends nothing and stays.
            keyClick(Qt.Key_Space);
            keyClick(Qt.Key_Enter);
            compare(field.text, " ");
            verify(!page.controller.sending);
            compare(backend.storedComments(post.id), ["Hej\ndu"]);
        }

        // The field grows with its lines up to four, then scrolls within itself.
        function test_field_grows_to_four_lines() {
            const page = openPage(publish({}), false, 0);
            const box = part(page, "fieldBox");
            const field = page.commentField;
            const padding = field.topPadding + field.bottomPadding;
            for (let lines = 1; lines <= 6; ++lines) {
                page.controller.draft = Array(lines).fill("rad").join("\n");
                compare(field.text, page.controller.draft);
                const expected = Math.min(lines, 4) * field.lineHeight + padding;
                tryVerify(() => Math.abs(box.height - expected) < 1.5,
                          1000, lines + " lines: " + box.height + " for " + expected);
            }
        }

        // While sending, the button takes no clicks and shows the black ring.
        function test_sending_state() {
            const page = openPage(publish({}), false, 0);
            const button = part(page, "sendButton");
            verify(button.enabled);
            verify(part(page, "sendIcon").visible);
            verify(!part(page, "sendSpin").visible);
            verify(SceneState.postDetail(page.controller, { sending: true, draft: "på väg" }));
            verify(!button.enabled);
            verify(!part(page, "sendIcon").visible);
            const spin = part(page, "sendSpin");
            verify(spin.visible);
            compare(spin.color, Qt.color("black"));
            compare(page.commentField.text, "på väg");
        }

        function test_video_opens_outside() {
            const url = "http://127.0.0.1:9/photos/u/film.mp4";
            const page = openPage(publish({ media_type: "video", image_url: url }), false, 0);
            verify(part(page, "playSymbol").visible, "the play symbol is shown");
            verify(!part(page, "brokenImage").visible);
            compare(String(part(page, "photo").source), "", "no picture for a video");
            mouseClick(part(page, "mediaTapArea"));
            compare(backend.openedUrls(), [url]);
            compare(stack.depth, 2, "no page opened");
        }

        function test_photo_opens_the_photo_view() {
            const full = "http://127.0.0.1:9/photos/u/full.jpg";
            const page = openPage(publish({ image_url: full, thumb_url: "http://127.0.0.1:9/photos/u/full_thumb.jpg",
                                            caption: "Runsten" }), false, 0);
            compare(String(part(page, "photo").source), full);
            verify(!part(page, "playSymbol").visible);
            mouseClick(part(page, "mediaTapArea"));
            tryCompare(stack, "depth", 3);
            tryCompare(stack, "busy", false);
            compare(stack.currentItem.objectName, "photoViewScreen");
            compare(stack.currentItem.imageUrl, full);
            compare(stack.currentItem.caption, "Runsten");
            compare(backend.openedUrls(), []);
        }

        // A wide window keeps the page a centred column of readable width.
        function test_wide_window() {
            const page = openPage(publish({}), false, 0);
            host.width = 1100;
            const media = part(page, "media");
            compare(media.width, 600);
            compare(media.height, 600);
            compare(media.parent.x, Math.round((page.width - 600) / 2));
            host.width = 480;
            compare(media.width, 480);
        }

        // From the feed: the comment button opens the page with the card's like state; back on
        // the feed, a comment written there shows in the card's count.
        function test_opened_from_the_feed() {
            const post = publish({ caption: "Från flödet " + run });
            const feed = stack.push(feedComponent, {}, StackView.Immediate);
            tryVerify(() => feed.controller.loaded, 10000);
            feed.list.forceLayout();
            let card = null;
            tryVerify(function () {
                for (let i = 0; i < feed.list.count; ++i) {
                    const item = feed.list.itemAtIndex(i);
                    if (item && item.post.id === post.id) {
                        card = item;
                        return true;
                    }
                }
                return false;
            }, 10000);
            mouseClick(findChild(card, "likeButton"));
            tryVerify(() => card.liked && card.likeCount === 1);
            mouseClick(findChild(card, "commentButton"));
            tryCompare(stack, "depth", 3);
            tryCompare(stack, "busy", false);
            const page = stack.currentItem;
            compare(page.objectName, "postDetailScreen");
            compare(part(page, "likeCount").text, "1 gillningar");
            compare(part(page, "likeButton").iconName, "favorite");
            tryVerify(() => !page.controller.loading);
            page.commentField.text = "Hej från sidan";
            page.controller.send();
            tryVerify(() => tiles(page).length === 1);
            mouseClick(part(page, "backButton"));
            tryCompare(stack, "depth", 2);
            tryVerify(() => card.commentCount === 1, 10000);
        }
    }
}
