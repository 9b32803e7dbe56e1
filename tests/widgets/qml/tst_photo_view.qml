import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// The photo view as opened from a card: fitted photo, caption, zoom and the way back.
Item {
    id: host
    width: 480
    height: 800

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item { }
    }

    TestCase {
        name: "PhotoViewScreen"
        when: windowShown

        property var published: null

        function fullImage() {
            if (!published)
                published = backend.publishPhoto("Utsikt");
            return published.imageUrl;
        }

        function open(url, caption) {
            const page = Navigation.openPhoto(url, caption);
            verify(page, "the page opened");
            tryCompare(stack, "busy", false);
            return page;
        }

        function part(page, name) {
            const found = findChild(page, name);
            verify(found, name + " is there");
            return found;
        }

        function init() {
            Navigation.stack = stack;
            stack.pop(null, StackView.Immediate);
        }

        function test_caption_data() {
            return [
                { tag: "none", caption: "", shown: false },
                { tag: "only spaces count as text", caption: "  ", shown: true },
                { tag: "present", caption: "Hällristningar vid Tanum, en lång text som bryts på flera rader", shown: true }
            ];
        }
        function test_caption(data) {
            const page = open(fullImage(), data.caption);
            const caption = part(page, "caption");
            const area = part(page, "photoArea");
            compare(caption.visible, data.shown);
            if (data.shown) {
                compare(caption.text, data.caption);
                verify(Qt.colorEqual(caption.color, "white"));
                compare(area.y + area.height, caption.y);
                verify(caption.bottomPadding > caption.topPadding);
            } else {
                // The whole page below the bar is the photo's.
                compare(area.height, area.parent.height);
            }
        }

        function test_photoLoadsFittedAtTwiceTheShownSize() {
            const page = open(fullImage(), "");
            compare(page.imageUrl, published.imageUrl);
            tryCompare(page, "imageStatus", Image.Ready, 10000);
            const photo = part(page, "photo");
                        verify(!part(page, "spinner").active);
            verify(!part(page, "brokenImage").active);
            const area = part(page, "photoArea");
            // Decoded within twice the area, never enlarged: the server's picture is smaller.
            compare(photo.sourceSize.width, Math.min(4096, Math.ceil(area.width * 2 * Screen.devicePixelRatio / 256) * 256));
            verify(photo.implicitWidth <= photo.sourceSize.width && photo.implicitHeight <= photo.sourceSize.height);
            // Fitted and centred: one side fills the area, the other is centred in it.
            verify(Math.abs(photo.width - area.width) < 1 || Math.abs(photo.height - area.height) < 1);
            verify(Math.abs(photo.x * 2 + photo.width - area.width) < 1);
            verify(Math.abs(photo.y * 2 + photo.height - area.height) < 1);
            compare(photo.width / photo.height, photo.implicitWidth / photo.implicitHeight);
        }

        function test_failedPictureShowsTheSymbolAndKeepsTheCaption() {
            const page = open(backend.deadAddress() + "/borta.jpg", "Finns inte");
            tryCompare(page, "imageStatus", Image.Error, 10000);
            const broken = part(page, "brokenImage");
            verify(broken.active);
            compare(broken.item.name, "broken_image");
            verify(Qt.colorEqual(broken.item.color, Qt.rgba(1, 1, 1, 0.38)));
            verify(!part(page, "spinner").active);
            verify(part(page, "caption").visible);
        }

        function test_wheelZoomStaysBetweenOneAndFive() {
            const page = open(fullImage(), "");
            const area = part(page, "photoArea");
            const x = area.width / 2, y = area.height / 2;
            compare(page.zoom, 1.0);
            mouseWheel(area, x, y, 0, -120);
            compare(page.zoom, 1.0, "no smaller than fitted");
            mouseWheel(area, x, y, 0, 120);
            verify(page.zoom > 1.0);
            for (let i = 0; i < 20; ++i)
                mouseWheel(area, x, y, 0, 120);
            compare(page.zoom, 5.0);
            compare(area.contentWidth, area.width * 5);
            // Zoomed about the pointer: the middle stays in the middle.
            verify(Math.abs(area.contentX - (area.contentWidth - area.width) / 2) < 3, "contentX " + area.contentX);
            for (let i = 0; i < 30; ++i)
                mouseWheel(area, x, y, 0, -120);
            compare(page.zoom, 1.0);
            compare(area.contentWidth, area.width);
        }

        function test_dragPansWithinThePhotoArea() {
            const page = open(fullImage(), "");
            const area = part(page, "photoArea");
            for (let i = 0; i < 4; ++i)
                mouseWheel(area, 10, 10, 0, 120);
            verify(page.zoom > 2);
            mouseDrag(area, area.width / 2, area.height / 2, -2000, -2000);
            tryVerify(() => !area.moving);
            // Stopped at the far edge, with no margin beyond it.
            compare(Math.round(area.contentX), Math.round(area.contentWidth - area.width));
            compare(Math.round(area.contentY), Math.round(area.contentHeight - area.height));
        }

        function test_zoomIsNotKeptAndBackCloses() {
            let page = open(fullImage(), "");
            mouseWheel(part(page, "photoArea"), 50, 50, 0, 360);
            verify(page.zoom > 1.0);
            mouseClick(part(page, "backButton"));
            tryCompare(stack, "depth", 1);
            page = open(fullImage(), "");
            compare(page.zoom, 1.0);
            compare(part(page, "backButton").Accessible.name, "Tillbaka");
        }
    }
}
