import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// The new-discovery form, opened through the navigation above a first page as from the feed.
Item {
    id: host
    width: 480
    height: 900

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
        name: "CreatePostScreen"
        when: windowShown

        property int closedCount: 0
        property int users: 0

        function init() {
            Navigation.stack = stack;
            stack.push(firstPage, {}, StackView.Immediate);
            closedCount = 0;
        }

        function cleanup() {
            stack.clear(StackView.Immediate);
            backend.signOut();
        }

        function open(): Item {
            const page = Navigation.openCreatePost(function () { testCase.closedCount += 1; });
            verify(page);
            tryCompare(stack, "busy", false);
            return page;
        }

        function child(page: Item, name: string): Item {
            const item = findChild(page, name);
            verify(item, name);
            return item;
        }

        function choosePhoto(page: Item, file: url): void {
            page.photoDialog.selectedFile = file;
            page.photoDialog.accepted();
            tryVerify(function () { return page.controller.hasMedia && findChild(page, "photoPreview").hasImage; }, 10000);
        }

        function test_empty_form() {
            const page = open();
            compare(findChild(stack, "title").text, "Ny upptäckt");
            verify(child(page, "emptyPreview").visible);
            compare(child(page, "emptyPreviewText").text, "Foto eller video");
            verify(!child(page, "photoPreview").visible);
            verify(!child(page, "playSymbol").visible);
            compare(child(page, "pickPhotoButton").text, "Välj foto");
            compare(child(page, "pickVideoButton").text, "Välj video");
            compare(child(page, "captionLabel").text, "Berätta");
            compare(page.captionField.placeholderText, "Här är jag vid den gamla vikingabyn...");
            compare(page.tagField.label, "Taggar");
            compare(page.tagField.hint, "natur, historia, viking");
            compare(page.placeField.label, "Plats");
            compare(page.placeField.hint, "Birka, Björkö");
            compare(child(page, "locationButton").toolTipText, "Hämta min plats");
            verify(child(page, "locationButton").visible);
            verify(!child(page, "locatingSpin").visible);
            verify(!child(page, "message").visible);
            verify(!child(page, "tagChips").visible);
            verify(!child(page, "photoPlaceOffer").visible);
            compare(child(page, "publishLabel").text, "Publicera upptäckt");
            verify(child(page, "publishIcon").visible);
            verify(!child(page, "publishSpin").visible);
            verify(child(page, "publishButton").enabled);
            // The dialogs offer the listed types, in either letter case.
            for (const pattern of ["*.jpg", "*.JPEG", "*.png", "*.webp", "*.tiff", "*.apng", "*.gif", "*.bmp"])
                verify(page.photoDialog.nameFilters[0].indexOf(pattern) >= 0, pattern);
            for (const pattern of ["*.mov", "*.MOV", "*.mkv", "*.mp4", "*.webm", "*.avi", "*.mpeg", "*.mpg", "*.wmv"])
                verify(page.videoDialog.nameFilters[0].indexOf(pattern) >= 0, pattern);
        }

        function test_publish_without_media() {
            const page = open();
            mouseClick(child(page, "publishButton"));
            verify(child(page, "message").visible);
            compare(child(page, "message").text, "Välj ett foto eller en video först");
            compare(stack.depth, 2);
        }

        // Enter and the add button add tags as chips; each chip's control removes it.
        function test_tags() {
            const page = open();
            page.tagField.forceActiveFocus();
            page.tagField.text = "  Viking, ";
            keyClick(Qt.Key_Return);
            compare(page.controller.tags, ["Viking"]);
            compare(page.tagField.text, "");
            page.tagField.text = "a,b";
            mouseClick(child(page, "addTagButton"));
            compare(page.controller.tags, ["Viking", "ab"]);
            compare(page.tagField.text, "");
            page.tagField.text = " , ";
            mouseClick(child(page, "addTagButton"));
            compare(page.tagField.text, " , ");
            verify(child(page, "tagChips").visible);
            const chips = findChild(page, "tagChips");
            compare(chips.children.length - 1, 2); // the chips and their repeater
            const first = findChild(chips, "tagChip");
            compare(findChild(first, "tagLabel").text, "Viking");
            compare(first.tagColor, Fmt.tagColor("Viking"));
            mouseClick(findChild(first, "removeTagButton"));
            compare(page.controller.tags, ["ab"]);
        }

        // The caption starts at two lines and grows to four, then scrolls.
        function test_caption_height() {
            const page = open();
            const box = child(page, "captionBox");
            const empty = box.height;
            page.captionField.text = "en rad";
            compare(box.height, empty);
            page.captionField.text = "ett\ntvå\ntre";
            verify(box.height > empty);
            const three = box.height;
            page.captionField.text = "ett\ntvå\ntre\nfyra";
            verify(box.height > three);
            const four = box.height;
            page.captionField.text = "ett\ntvå\ntre\nfyra\nfem\nsex";
            compare(box.height, four);
        }

        // A chosen photo fills the square at its size; a chosen video shows its badge.
        function test_choose_media() {
            const page = open();
            choosePhoto(page, backend.file("vy.jpg", "photo"));
            verify(child(page, "photoPreview").visible);
            verify(!child(page, "emptyPreview").visible);
            verify(!child(page, "videoBadge").visible);
            verify(page.controller.previewSide > 0);

            page.videoDialog.selectedFile = backend.file("KLIPP.MOV", "video");
            page.videoDialog.accepted();
            tryVerify(function () { return page.controller.isVideo; }, 10000);
            compare(page.controller.videoExtension, "mp4");
            verify(!child(page, "photoPreview").visible);
            verify(child(page, "playSymbol").visible);
            verify(child(page, "videoBadge").visible);
            compare(child(page, "badgeLabel").text, "Video vald");
        }

        // The location button fills in the place; the photo's own position is offered and
        // used only through its button.
        function test_places() {
            const page = open();
            page.placeField.text = "skrivet";
            mouseClick(child(page, "locationButton"));
            tryVerify(function () { return !page.controller.locating; }, 10000);
            compare(backend.lookups(), 1);
            tryCompare(page.placeField, "text", "Sigtuna, Stockholms län", 10000);
            verify(child(page, "locationButton").visible);
            verify(page.controller.hasPosition);

            page.placeField.text = "skrivet";
            choosePhoto(page, backend.file("gps.jpg", "gps photo"));
            const offer = child(page, "photoPlaceOffer");
            verify(offer.visible);
            tryCompare(child(page, "photoPlaceText"), "text", "Fotot har en plats: Sigtuna, Stockholms län", 10000);
            compare(child(page, "usePhotoPlaceButton").text, "Använd fotots plats");
            compare(page.placeField.text, "skrivet");
            mouseClick(child(page, "usePhotoPlaceButton"));
            compare(page.placeField.text, "Sigtuna, Stockholms län");
            verify(!offer.visible);
        }

        // Publishing shows its progress on the button, then closes the page.
        function test_publish() {
            backend.signInAs("Visare" + (Date.now() % 100000));
            const page = open();
            choosePhoto(page, backend.file("publicera.jpg", "photo"));
            page.captionField.text = "Från vyn";
            page.tagField.text = "vy";
            mouseClick(child(page, "addTagButton"));
            page.placeField.text = "Sigtuna";
            const button = child(page, "publishButton");
            mouseClick(button);
            compare(child(page, "publishLabel").text, "Publicerar...");
            verify(child(page, "publishSpin").visible);
            verify(!child(page, "publishIcon").visible);
            verify(!button.enabled);
            verify(child(page, "pickPhotoButton").enabled);
            tryCompare(stack, "depth", 1, 15000);
            tryCompare(testCase, "closedCount", 1);
            const post = backend.newestPost();
            compare(post.caption, "Från vyn");
            compare(post.tags, ["vy"]);
            compare(post.placeName, "Sigtuna");
            verify(!post.isVideo);
        }

        // A failed publication stays open with its message and every input.
        function test_publish_failure() {
            const page = open();
            choosePhoto(page, backend.file("utloggad.jpg", "photo"));
            page.captionField.text = "kvar";
            mouseClick(child(page, "publishButton"));
            tryCompare(child(page, "message"), "text", "Kunde inte publicera: Inte inloggad", 10000);
            compare(child(page, "publishLabel").text, "Publicera upptäckt");
            verify(child(page, "publishButton").enabled);
            compare(page.captionField.text, "kvar");
            verify(page.controller.hasMedia);
            compare(stack.depth, 2);
        }

        // Leaving by the back control closes the form for late answers.
        function test_back_closes() {
            open();
            mouseClick(findChild(stack, "backButton"));
            tryCompare(stack, "depth", 1);
            tryCompare(testCase, "closedCount", 1);
        }
    }
}
