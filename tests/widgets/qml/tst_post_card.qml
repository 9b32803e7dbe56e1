import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// The post card as a user sees and uses it, offscreen, with pictures from the real local server.
Item {
    id: host
    width: 480
    height: 900

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item { }
    }

    Component {
        id: cardComponent
        PostCard {
            width: 440
        }
    }

    // Cards as the feed holds them: delegates of a list that scrolls vertically.
    Component {
        id: listComponent
        ListView {
            width: 460
            height: 600
            spacing: 12
            model: 6
            delegate: PostCard {
                required property int index
                width: ListView.view.width
                own: true
                post: backend.makePost({ id: "list" + index, username: "lista", imageUrl: "",
                                         caption: "Kort " + index })
            }
        }
    }

    SignalSpy { id: trashedSpy; signalName: "trashed" }
    SignalSpy { id: userSpy; signalName: "userClicked" }
    SignalSpy { id: likeSpy; signalName: "likeClicked" }
    SignalSpy { id: commentSpy; signalName: "commentClicked" }

    TestCase {
        id: testCase
        name: "PostCard"
        when: windowShown

        readonly property date created: new Date(Date.UTC(2024, 4, 1, 10, 0, 0))

        function post(fields) {
            const all = Object.assign({ username: "anna", imageUrl: "", createdAt: created }, fields);
            return backend.makePost(all);
        }

        function makeCard(properties) {
            const card = createTemporaryObject(cardComponent, stack.currentItem, properties);
            verify(card, "the card was made");
            for (const spy of [trashedSpy, userSpy, likeSpy, commentSpy]) {
                spy.clear();
                spy.target = card;
            }
            return card;
        }

        function part(card, name) {
            const found = findChild(card, name);
            verify(found, name + " is there");
            return found;
        }

        function openDialog(card) {
            tryVerify(() => card.trashDialog !== null && card.trashDialog.opened, 3000,
                      "the question is shown");
            return card.trashDialog;
        }

        // A sideways pull of the card by the mouse, from near its leading edge.
        function swipe(card, distance) {
            const y = 30;
            mousePress(card, 20, y);
            for (let step = 1; step <= 10; ++step)
                mouseMove(card, 20 + distance * step / 10, y);
            mouseRelease(card, 20 + distance, y);
        }

        function init() {
            stack.pop(null, StackView.Immediate);
            backend.clearOpenedUrls();
            Navigation.stack = stack;
        }
        function cleanup() {
            MinuteClock.resume();
        }

        function test_actionLabels_data() {
            return [
                { tag: "none", likes: 0, comments: 0, likeText: "Gilla", commentText: "Kommentera" },
                { tag: "one", likes: 1, comments: 1, likeText: "1", commentText: "1" },
                { tag: "twelve", likes: 12, comments: 12, likeText: "12", commentText: "12" }
            ];
        }
        function test_actionLabels(data) {
            const card = makeCard({ post: post({}), likeCount: data.likes, commentCount: data.comments });
            compare(findChild(part(card, "likeButton"), "label").text, data.likeText);
            compare(findChild(part(card, "commentButton"), "label").text, data.commentText);
            compare(part(card, "likeButton").Accessible.name, data.likeText);
        }

        function test_likedIsPinkAlsoAtZero_data() {
            return [
                { tag: "liked, no count", liked: true, likes: 0, text: "Gilla", icon: "favorite", pink: true },
                { tag: "liked", liked: true, likes: 3, text: "3", icon: "favorite", pink: true },
                { tag: "not liked", liked: false, likes: 3, text: "3", icon: "favorite_border", pink: false }
            ];
        }
        function test_likedIsPinkAlsoAtZero(data) {
            const card = makeCard({ post: post({}), liked: data.liked, likeCount: data.likes });
            const like = part(card, "likeButton");
            compare(findChild(like, "label").text, data.text);
            compare(like.iconName, data.icon);
            compare(Qt.colorEqual(findChild(like, "label").color, "#E05B88"), data.pink);
            // The comment button keeps the ordinary colour.
            verify(!Qt.colorEqual(findChild(part(card, "commentButton"), "label").color, "#E05B88"));
        }

        function test_avatarAndName_data() {
            return [
                { tag: "plain", name: "anna", letter: "A", shown: "@anna" },
                { tag: "Swedish letter", name: "ödla", letter: "Ö", shown: "@ödla" },
                { tag: "outside the basic plane", name: "😀glad", letter: "😀", shown: "@😀glad" },
                { tag: "empty", name: "", letter: "?", shown: "@" }
            ];
        }
        function test_avatarAndName(data) {
            const card = makeCard({ post: post({ username: data.name }) });
            compare(part(card, "avatarLetter").text, data.letter);
            compare(part(card, "userName").text, data.shown);
        }

        function test_captionTagsAndPlace() {
            const card = makeCard({ post: post({ caption: "En sten\nmed två rader", tags: ["sten", "Ödla", "sten2"],
                                                  placeName: "Visby" }) });
            const caption = part(card, "caption");
            verify(caption.visible);
            compare(caption.text, "En sten\nmed två rader");
            compare(caption.lineHeight, 1.45);
            const tags = part(card, "tagRow");
            verify(tags.visible);
            compare(tags.spacing, 6);
            const chips = [];
            for (let i = 0; i < tags.children.length; ++i) {
                if (tags.children[i].tag !== undefined)
                    chips.push(tags.children[i]);
            }
            compare(chips.map(c => findChild(c, "tagLabel").text), ["#sten", "#Ödla", "#sten2"]);
            verify(Qt.colorEqual(findChild(chips[1], "tagLabel").color, Fmt.tagColor("Ödla")));
            verify(part(card, "placeIcon").visible);
            compare(part(card, "placeName").text, "Visby");
            verify(part(card, "placeDot").visible);
            compare(part(card, "placeDot").text, "·");
            compare(part(card, "time").text, Fmt.full(created));
        }

        function test_bareCardHasNoRowsAndNoDot() {
            const card = makeCard({ post: post({ caption: "", tags: [], placeName: "" }) });
            verify(!part(card, "caption").visible);
            verify(!part(card, "tagRow").visible);
            verify(!part(card, "placeIcon").visible);
            verify(!part(card, "placeName").visible);
            verify(!part(card, "placeDot").visible);
            compare(part(card, "time").text, "1 maj 2024 · 12:00");
            // The same without the fields at all.
            const absent = makeCard({ post: post({}) });
            verify(!part(absent, "caption").visible);
            verify(!part(absent, "placeDot").visible);
            verify(absent.height < card.height + 1 && absent.height > card.height - 1);
        }

        function test_longPlaceGivesWayToTheTime() {
            const place = "Naturreservatet vid den mycket långa sjön med det ännu längre namnet i norr";
            const card = makeCard({ post: post({ placeName: place }) });
            const name = part(card, "placeName");
            verify(name.truncated, "the place is shortened");
            const time = part(card, "time");
            const right = time.mapToItem(card, time.width, 0).x;
            verify(right <= card.width, "the time stays inside the card: " + right);
            compare(time.text, Fmt.full(created));
        }

        function test_ageMovesWithTheMinuteClock() {
            const card = makeCard({ post: post({}) });
            const age = part(card, "age");
            MinuteClock.now = new Date(created.getTime() + 2 * 60 * 1000);
            compare(age.text, "2 min sedan");
            MinuteClock.now = new Date(created.getTime() + 3 * 60 * 1000 + 5000);
            compare(age.text, "3 min sedan");
            MinuteClock.now = new Date(created.getTime() + 3 * 3600 * 1000);
            compare(age.text, "3 h sedan");
        }

        function test_videoShowsMarksAndOpensOutside() {
            const url = "http://127.0.0.1:9/film.mp4";
            const card = makeCard({ post: post({ mediaType: "video", imageUrl: url,
                                                 thumbUrl: "http://127.0.0.1:9/film_thumb.jpg" }) });
            tryVerify(() => findChild(card, "videoBadge") !== null);
            verify(findChild(card, "playSymbol"));
            compare(findChild(card, "playSymbol").name, "play_circle_filled");
            // No picture is loaded for a video, also with a thumbnail.
            compare(String(part(card, "photo").source), "");
            verify(!part(card, "brokenImage").active);

            mouseClick(part(card, "mediaTapArea"));
            compare(stack.depth, 1, "no page opened");
            compare(backend.openedUrls(), [url]);
        }

        function test_photoOpensTheFullPictureInThePhotoView() {
            const published = backend.publishPhoto("Stenen vid vägen");
            verify(published.thumbUrl !== "" && published.thumbUrl !== published.imageUrl);
            const card = makeCard({ post: published });
            const photo = part(card, "photo");
            compare(String(photo.source), published.thumbUrl);
            tryCompare(photo, "status", Image.Ready, 10000);
            verify(!part(card, "spinner").active);
            // Decoded for the shown size, never larger than the square asks for.
            verify(photo.sourceSize.width > 0);
            verify(photo.sourceSize.width <= part(card, "media").width * Screen.devicePixelRatio + 64);

            mouseClick(part(card, "mediaTapArea"));
            compare(stack.depth, 2);
            compare(stack.currentItem.objectName, "photoViewScreen");
            compare(stack.currentItem.imageUrl, published.imageUrl);
            compare(stack.currentItem.caption, "Stenen vid vägen");
            compare(backend.openedUrls(), []);
        }

        function test_photoWithoutThumbnailLoadsTheImage() {
            const url = backend.deadAddress() + "/full.jpg";
            const card = makeCard({ post: post({ imageUrl: url }) });
            compare(String(part(card, "photo").source), url);
            tryVerify(() => part(card, "brokenImage").active, 10000, "the broken picture shows");
            compare(part(card, "brokenImage").item.name, "broken_image");
            verify(!part(card, "spinner").active);
        }

        function test_userTapOnlyWhenTappable_data() {
            return [
                { tag: "tappable", tappable: true, taps: 1 },
                { tag: "not tappable", tappable: false, taps: 0 }
            ];
        }
        function test_userTapOnlyWhenTappable(data) {
            const card = makeCard({ post: post({}), userTappable: data.tappable });
            mouseClick(part(card, "avatar"));
            mouseClick(part(card, "userName"));
            compare(userSpy.count, data.taps * 2);
        }

        function test_likeAndCommentReportTaps() {
            const card = makeCard({ post: post({}) });
            mouseClick(part(card, "likeButton"));
            compare(likeSpy.count, 1);
            compare(commentSpy.count, 0);
            mouseClick(part(card, "commentButton"));
            compare(commentSpy.count, 1);
        }

        function test_othersPostHasNoTrashAndNoSwipe() {
            const card = makeCard({ post: post({}), own: false });
            verify(!findChild(card, "trashButton"));
            swipe(card, 300);
            compare(card.swipeOffset, 0);
            verify(!part(card, "swipePanel").active);
            compare(card.trashDialog, null);
        }

        function test_trashButton() {
            const card = makeCard({ post: post({}), own: true });
            const button = part(card, "trashButton");
            compare(button.toolTipText, "Flytta till papperskorg");
            compare(button.Accessible.name, "Flytta till papperskorg");
            compare(button.iconName, "delete_outline");
            mouseClick(button);
            const dialog = openDialog(card);
            compare(dialog.title, "Flytta till papperskorgen?");
            compare(findChild(dialog.contentItem.parent, "message").text, "Du kan återställa den därifrån.");
            compare(dialog.rejectButton.text, "Avbryt");
            compare(dialog.acceptButton.text, "Flytta");
            mouseClick(dialog.rejectButton);
            tryCompare(card, "trashDialog", null);
        }

        function test_swipeAsksAndAlwaysSlidesBack_data() {
            return [
                { tag: "Avbryt", answer: "cancel", moved: false },
                { tag: "Escape", answer: "escape", moved: false },
                { tag: "Flytta", answer: "confirm", moved: true }
            ];
        }
        function test_swipeAsksAndAlwaysSlidesBack(data) {
            const published = backend.publishPhoto("Svep " + data.tag);
            const card = makeCard({ post: published, own: true });
            swipe(card, 300);
            const dialog = openDialog(card);
            // The card waits where it was let go, the panel behind it.
            verify(card.swipeOffset >= card.swipeThreshold);
            const panel = part(card, "swipePanel");
            verify(panel.active);
            compare(findChild(panel.item, "swipeLabel").text, "Papperskorg");
            verify(Qt.colorEqual(panel.item.color, Theme.withAlpha(Theme.error, 0.85)));

            if (data.answer === "cancel")
                mouseClick(dialog.rejectButton);
            else if (data.answer === "escape")
                keyClick(Qt.Key_Escape);
            else
                mouseClick(dialog.acceptButton);

            tryCompare(card, "swipeOffset", 0, 3000);
            verify(!panel.active);
            if (data.moved) {
                tryCompare(trashedSpy, "count", 1, 10000);
                compare(backend.isTrashed(published.id), true);
            } else {
                compare(trashedSpy.count, 0);
                compare(backend.isTrashed(published.id), false);
            }
        }

        function test_shortSwipeSlidesBackWithoutAsking() {
            const card = makeCard({ post: post({}), own: true });
            swipe(card, card.swipeThreshold / 2);
            compare(card.trashDialog, null);
            tryCompare(card, "swipeOffset", 0, 3000);
        }

        function test_swipeTowardsTheLeadingEdgeDoesNothing() {
            const card = makeCard({ post: post({}), own: true });
            mousePress(card, 400, 30);
            for (let step = 1; step <= 10; ++step)
                mouseMove(card, 400 - 30 * step, 30);
            compare(card.swipeOffset, 0);
            mouseRelease(card, 100, 30);
            compare(card.trashDialog, null);
        }

        function test_inAListVerticalDragsScrollAndSidewaysDragsSwipe() {
            const list = createTemporaryObject(listComponent, stack.currentItem);
            verify(list);
            tryVerify(() => list.itemAtIndex(0) !== null);
            const first = list.itemAtIndex(0);
            // Upwards: the list scrolls, no card moves aside.
            mousePress(list, 200, 500);
            for (let step = 1; step <= 10; ++step)
                mouseMove(list, 200, 500 - 30 * step);
            mouseRelease(list, 200, 200);
            tryVerify(() => !list.moving);
            verify(list.contentY > 100, "scrolled to " + list.contentY);
            compare(first.swipeOffset, 0);
            compare(first.trashDialog, null);
            // Sideways on the card in view: it moves aside and asks; the list stays put.
            const card = list.itemAt(200, list.contentY + 100);
            verify(card);
            const y = card.mapFromItem(list, 0, 100).y;
            const contentY = list.contentY;
            mousePress(card, 20, y);
            for (let step = 1; step <= 10; ++step)
                mouseMove(card, 20 + 30 * step, y);
            mouseRelease(card, 320, y);
            const dialog = openDialog(card);
            compare(list.contentY, contentY);
            mouseClick(dialog.rejectButton);
            tryCompare(card, "swipeOffset", 0, 3000);
        }

        function test_cardGoneWhileAskingMovesNothing() {
            const published = backend.publishPhoto("Listan byttes");
            const card = cardComponent.createObject(stack.currentItem, { post: published, own: true });
            trashedSpy.clear();
            trashedSpy.target = card;
            mouseClick(findChild(card, "trashButton"));
            const dialog = openDialog(card);
            card.destroy();
            tryVerify(() => dialog.card === null, 3000, "the dialog sees the card go");
            verify(dialog.opened);
            mouseClick(dialog.acceptButton);
            tryVerify(() => !dialog || !dialog.visible, 3000);
            // Give a request that should not exist the time to arrive, then look.
            wait(300);
            compare(backend.isTrashed(published.id), false);
        }
    }
}
