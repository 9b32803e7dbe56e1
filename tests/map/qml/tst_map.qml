import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// The map screen, opened through the navigation as from the feed's menu, against the local
// server, a local tile server and a location service the test answers.
Item {
    id: host
    width: 600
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
        name: "MapScreen"
        when: windowShown

        function init() {
            backend.cutPosts(false);
            backend.clearPositions();
            Navigation.stack = stack;
            stack.push(firstPage, {}, StackView.Immediate);
        }

        function cleanup() {
            stack.clear(StackView.Immediate);
        }

        // Opens the map and waits until it is shown.
        function openMap(): Item {
            const page = Navigation.openMap();
            verify(page);
            tryCompare(stack, "busy", false);
            tryVerify(function () { return page.map !== null; }, 10000);
            return page;
        }

        function markers(page: Item, name: string): var {
            const out = [];
            const children = page.map.children;
            for (let i = 0; i < children.length; ++i) {
                if (children[i].objectName === name)
                    out.push(children[i]);
            }
            return out;
        }

        function test_pinsAndCamera_data() {
            return [
                { tag: "own position", lat: 59.3326, lon: 18.0649, zoom: 14, notice: false },
                { tag: "no position", lat: NaN, lon: NaN, zoom: 6, notice: true }
            ];
        }
        function test_pinsAndCamera(data) {
            verify(backend.setPosts([
                { id: "11111111-0000-0000-0000-000000000001", lat: 57.70, lon: 11.97 },
                { id: "11111111-0000-0000-0000-000000000002", lat: 59.36, lon: 18.15 },
                { id: "11111111-0000-0000-0000-000000000003", lat: 59.33 }
            ]));
            backend.answerPosition(data.lat, data.lon);
            const page = openMap();
            const map = page.map;
            compare(page.header.title, "Karta");
            fuzzyCompare(map.latitude, isNaN(data.lat) ? 59.3293 : data.lat, 1e-9);
            fuzzyCompare(map.longitude, isNaN(data.lon) ? 18.0686 : data.lon, 1e-9);
            compare(map.zoomLevel, data.zoom);
            compare(map.bearing, 0);
            compare(findChild(page, "missingPositionNotice").visible, data.notice);
            compare(findChild(page, "noticeText").text,
                    "Din plats hittades inte. Tryck på platsknappen för att försöka igen.");
            const own = findChild(page, "ownPositionMarker");
            compare(own.visible, !data.notice);
            // The two posts with both coordinates, each a 40 x 40 pin centred on its point.
            tryCompare(findChild(page, "markerRepeater"), "count", 2);
            const pins = markers(page, "pin");
            compare(pins.length, 2);
            for (const pin of pins) {
                compare(pin.width, 40);
                compare(pin.height, 40);
                const at = map.fromCoordinate(pin.latitude, pin.longitude);
                fuzzyCompare(pin.x + 20, at.x, 0.51);
                fuzzyCompare(pin.y + 20, at.y, 0.51);
                verify(pin.z < own.z);
            }
            compare(findChild(page, "ownPositionDot").width, 26);
            compare(findChild(page, "ownPositionDot").border.width, 3);
            // The tiles of the view come from the tile server.
            tryVerify(function () { return map.tilesComplete; }, 10000);
            verify(backend.tileRequests() > 0);
        }

        // Tapping a pin opens that discovery, not liked, with no likes.
        function test_pinOpensThePost() {
            verify(backend.setPosts([
                { id: "22222222-0000-0000-0000-000000000001", lat: 59.325, lon: 18.06 },
                { id: "22222222-0000-0000-0000-000000000002", lat: 59.335, lon: 18.08 }
            ]));
            backend.answerPosition(59.33, 18.07);
            const page = openMap();
            tryCompare(findChild(page, "markerRepeater"), "count", 2);
            const pin = markers(page, "pin").find(p => Math.abs(p.longitude - 18.08) < 1e-9);
            verify(pin);
            mouseClick(pin);
            tryCompare(stack, "busy", false);
            compare(stack.depth, 3);
            const detail = stack.currentItem;
            compare(detail.objectName, "postDetailScreen");
            compare(detail.post.id, "22222222-0000-0000-0000-000000000002");
            compare(detail.liked, false);
            compare(detail.likeCount, 0);
        }

        // "Min plats" with a position moves there at 15 and drops the notice; without one it
        // says so for a while and changes nothing.
        function test_recenter() {
            verify(backend.setPosts([]));
            backend.answerPosition(NaN, NaN);
            const page = openMap();
            const map = page.map;
            verify(findChild(page, "missingPositionNotice").visible);
            const button = findChild(page, "myLocationButton");
            verify(button.enabled);

            backend.answerPosition(NaN, NaN);
            mouseClick(button);
            tryCompare(page.messageBar, "opened", true);
            compare(page.messageBar.text, "Kunde inte hämta din nuvarande plats");
            compare(page.messageBar.duration, 4000);
            compare(map.zoomLevel, 6);
            verify(findChild(page, "missingPositionNotice").visible);
            page.messageBar.hide();

            backend.answerPosition(67.8558, 20.2253);
            mouseClick(button);
            tryCompare(findChild(page, "missingPositionNotice"), "visible", false);
            compare(map.zoomLevel, 15);
            fuzzyCompare(map.latitude, 67.8558, 1e-9);
            fuzzyCompare(map.longitude, 20.2253, 1e-9);
            const own = findChild(page, "ownPositionMarker");
            verify(own.visible);
            compare(own.latitude, 67.8558);
        }

        // A failed read of the posts: no pins, the default camera, the notice, no message.
        function test_failedPosts() {
            verify(backend.setPosts([{ id: "33333333-0000-0000-0000-000000000001", lat: 59.3, lon: 18.0 }]));
            backend.cutPosts(true);
            backend.answerPosition(57.7, 11.97);
            const page = openMap();
            compare(findChild(page, "markerRepeater").count, 0);
            compare(page.map.zoomLevel, 6);
            verify(findChild(page, "missingPositionNotice").visible);
            verify(!page.messageBar.opened);
        }

        // Pins that would overlap are one numbered group; clicking it zooms in until they stand
        // apart.
        function test_groupZoomsIn() {
            verify(backend.setPosts([
                { id: "44444444-0000-0000-0000-000000000001", lat: 59.3300, lon: 18.0600 },
                { id: "44444444-0000-0000-0000-000000000002", lat: 59.3310, lon: 18.0610 },
                { id: "44444444-0000-0000-0000-000000000003", lat: 59.3290, lon: 18.0620 },
                { id: "44444444-0000-0000-0000-000000000004", lat: 61.0000, lon: 15.0000 }
            ]));
            backend.answerPosition(NaN, NaN);
            const page = openMap();
            tryCompare(findChild(page, "markerRepeater"), "count", 2);
            const groups = markers(page, "cluster");
            compare(groups.length, 1);
            compare(findChild(groups[0], "clusterCount").text, "3");
            compare(markers(page, "pin").length, 1);
            mouseClick(groups[0]);
            verify(page.map.zoomLevel > 6);
            tryCompare(findChild(page, "markerRepeater"), "count", 4);
            compare(markers(page, "cluster").length, 0);
        }

        // Every map carries the tile licence's notice, and the missing-position notice keeps
        // clear of it.
        function test_attribution() {
            verify(backend.setPosts([]));
            backend.answerPosition(NaN, NaN);
            const page = openMap();
            compare(page.map.attribution, "© OpenStreetMap-bidragsgivare");
            const licence = findChild(page.map, "attribution");
            verify(licence.visible);
            const notice = findChild(page, "missingPositionNotice");
            verify(notice.visible);
            const noticeBottom = notice.mapToItem(page, 0, notice.height).y;
            const licenceTop = licence.mapToItem(page, 0, 0).y;
            verify(noticeBottom + 4 <= licenceTop, noticeBottom + " vs " + licenceTop);
        }
    }
}
