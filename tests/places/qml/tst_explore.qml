import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// The explore screen, opened through the navigation above a first page as from the feed's
// menu, with the place services played by a local fixture.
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
        name: "ExploreScreen"
        when: windowShown

        readonly property string birka: '[{"lat":"59.3372","lon":"17.5437","display_name":"Birka, Björkö"}]'
        readonly property string twoPlaces: '{"elements":['
            + '{"lat":59.3372,"lon":17.5437,"tags":{"name":"Borgen","historic":"ruins",'
            + '"addr:street":"Storgatan","addr:housenumber":"5","addr:city":"Visby"}},'
            + '{"lat":59.35,"lon":17.5437,"tags":{"name":"Udden","natural":"peak"}}]}'

        function init() {
            places.clear();
            opened.clear();
            Navigation.stack = stack;
            stack.push(firstPage, {}, StackView.Immediate);
        }

        function cleanup() {
            stack.clear(StackView.Immediate);
            places.clear();
        }

        function openExplore(): Item {
            const page = Navigation.openExplore();
            verify(page);
            tryCompare(stack, "busy", false);
            return page;
        }

        function typeInto(page: Item, text: string): void {
            page.field.forceActiveFocus();
            page.field.selectAll();
            for (const ch of text)
                keyClick(ch);
        }

        function findButton(page: Item): Item {
            return findChild(page, "findButton");
        }

        function cards(page: Item): var {
            page.list.forceLayout();
            const out = [];
            for (let i = 0; i < page.list.count; ++i) {
                page.list.positionViewAtIndex(i, ListView.Contain);
                out.push(page.list.itemAtIndex(i));
            }
            return out;
        }

        function test_start() {
            const page = openExplore();
            compare(findChild(page, "title").text, "Utforska i närheten");
            compare(page.field.label, "Adress eller plats");
            compare(page.field.hint, "Birka, Björkö");
            compare(page.field.leadingIcon, "search");
            compare(page.field.text, "");
            const myLocation = findChild(page, "myLocationButton");
            compare(myLocation.toolTipText, "Använd min plats");
            verify(myLocation.enabled);
            compare(findChild(page, "radiusLabel").text, "Radie:");
            for (const km of [1, 5, 10, 25]) {
                const chip = findChild(page, "radiusChip" + km);
                verify(chip, "chip " + km);
                compare(chip.text, km + " km");
                compare(chip.selected, km === 1);
            }
            compare(findChild(page, "findLabel").text, "Hitta platser");
            verify(findButton(page).enabled);
            verify(findChild(page, "findIcon").visible);
            compare(findChild(page, "findIcon").name, "explore");
            verify(!findChild(page, "findSpin").visible);
            verify(!findChild(page, "statusText").visible);
            verify(!findChild(page, "originText").visible);
            compare(page.list.count, 0);
        }

        function test_radius_chips_data() {
            return [
                { tag: "5 km", clicks: [5], selected: 5 },
                { tag: "25 km", clicks: [10, 25], selected: 25 },
                { tag: "the selected chip again", clicks: [10, 10], selected: 10 },
                { tag: "back to 1 km", clicks: [25, 1], selected: 1 },
            ];
        }

        // Exactly one chip is selected, tinted with the primary colour; choosing does not search.
        function test_radius_chips(data) {
            const page = openExplore();
            for (const km of data.clicks)
                mouseClick(findChild(page, "radiusChip" + km));
            compare(page.controller.radiusKm, data.selected);
            for (const km of [1, 5, 10, 25]) {
                const chip = findChild(page, "radiusChip" + km);
                compare(chip.selected, km === data.selected, "chip " + km);
                const fill = findChild(chip, "chipBackground").color;
                compare(fill.a > 0, km === data.selected, "fill of chip " + km);
            }
            compare(places.requests("search"), 0);
            compare(places.requests("overpass"), 0);
            verify(!findChild(page, "statusText").visible);
        }

        function test_statuses_data() {
            const none = '{"elements":[]}';
            return [
                { tag: "blank field", text: "   ", radius: 1, search: birka, photon: "", overpass: twoPlaces,
                  status: "Skriv en adress eller plats", origin: "", count: 0 },
                { tag: "no such address", text: "Ingenstans", radius: 1, search: "[]", photon: '{"features":[]}',
                  overpass: twoPlaces, status: "Hittade ingen sådan adress", origin: "", count: 0 },
                { tag: "nothing around", text: "Birka", radius: 10, search: birka, photon: "", overpass: none,
                  status: "Inga platser hittade inom 10 km", origin: "Runt: Birka, Björkö", count: 0 },
                { tag: "places found, 25 km", text: "Birka", radius: 25, search: birka, photon: "",
                  overpass: twoPlaces, status: "2 platser inom 25 km", origin: "Runt: Birka, Björkö", count: 2 },
            ];
        }

        // Enter in the field searches; the status and origin lines tell how it went.
        function test_statuses(data) {
            places.answer("search", 200, data.search, false);
            if (data.photon !== "")
                places.answer("photon", 200, data.photon, false);
            places.answer("overpass", 200, data.overpass, false);
            const page = openExplore();
            mouseClick(findChild(page, "radiusChip" + data.radius));
            typeInto(page, data.text);
            keyClick(Qt.Key_Return);
            const status = findChild(page, "statusText");
            tryCompare(status, "text", data.status, 5000);
            verify(status.visible);
            verify(!page.controller.busy);
            const origin = findChild(page, "originText");
            compare(origin.visible, data.origin !== "");
            if (data.origin !== "")
                compare(origin.text, data.origin);
            page.list.forceLayout();
            compare(page.list.count, data.count);
            compare(page.field.text, data.text);
            if (data.count > 0)
                verify(places.lastPlaceQuery().indexOf("(around:" + data.radius * 1000 + ",59.3372,17.5437)") > 0);
            if (data.text.trim() === "")
                compare(places.requests("search"), 0);
        }

        // While busy: "Söker..." with a spinner on a disabled button, the location button
        // disabled, the chips usable, and Enter in the field still searches.
        function test_busy() {
            places.answer("search", 200, birka, true);
            places.answer("overpass", 200, twoPlaces, false);
            const page = openExplore();
            typeInto(page, "Birka");
            mouseClick(findButton(page));
            tryCompare(page.controller, "busy", true);
            tryVerify(function () { return places.held() === 1; });
            compare(findChild(page, "findLabel").text, "Söker...");
            verify(findChild(page, "findSpin").visible);
            verify(!findChild(page, "findIcon").visible);
            verify(!findButton(page).enabled);
            verify(!findChild(page, "myLocationButton").enabled);
            compare(findChild(page, "statusText").text, "Söker adress...");

            mouseClick(findChild(page, "radiusChip5"));
            compare(page.controller.radiusKm, 5);
            // A click on the disabled button starts nothing; Enter in the field does.
            mouseClick(findButton(page));
            page.field.forceActiveFocus();
            keyClick(Qt.Key_Return);
            tryVerify(function () { return places.requests("search") === 2; });

            places.releaseAll();
            tryCompare(page.controller, "busy", false, 5000);
            tryCompare(findChild(page, "statusText"), "text", "2 platser inom 5 km", 5000);
            compare(findChild(page, "findLabel").text, "Hitta platser");
            verify(findChild(page, "findIcon").visible);
            verify(findButton(page).enabled);
            verify(findChild(page, "myLocationButton").enabled);
        }

        // Two- and three-line cards, and the map button opening the web map.
        function test_result_cards() {
            places.answer("search", 200, birka, false);
            places.answer("overpass", 200, twoPlaces, false);
            const page = openExplore();
            typeInto(page, "Birka");
            keyClick(Qt.Key_Return);
            tryCompare(page.controller, "resultCount", 2, 5000);
            const shown = cards(page);
            compare(shown.length, 2);
            compare(findChild(shown[0], "placeName").text, "Borgen");
            compare(findChild(shown[0], "placeName").font.bold, true);
            compare(findChild(shown[0], "placeDetail").text, "Historiskt: ruins · 0 m\nStorgatan 5, Visby");
            compare(findChild(shown[0], "placeDetail").lineCount, 2);
            compare(findChild(shown[1], "placeName").text, "Udden");
            compare(findChild(shown[1], "placeDetail").text, "Natur: peak · 1.4 km");
            compare(findChild(shown[1], "placeDetail").lineCount, 1);
            verify(shown[0].height > shown[1].height);
            compare(findChild(shown[0], "placeBadge").color, Theme.withAlpha(Theme.primary, 0.15));

            const mapButton = findChild(shown[1], "mapButton");
            compare(mapButton.toolTipText, "Visa på karta");
            mouseClick(mapButton);
            compare(opened.all(), ["https://kartan.example.org/osm/?mlat=59.35&mlon=17.5437#map=17/59.35/17.5437"]);
        }

        function test_my_location_data() {
            return [
                { tag: "no position", position: false, reverse: "", status: "Kunde inte hämta din plats",
                  field: "skrivet", origin: "" },
                { tag: "named position", position: true, reverse: '{"display_name":"Björkö"}',
                  status: "2 platser inom 1 km", field: "Björkö", origin: "Runt: Björkö" },
                { tag: "position without a name", position: true, reverse: '{"error":"Unable to geocode"}',
                  status: "2 platser inom 1 km", field: "", origin: "" },
            ];
        }

        function test_my_location(data) {
            if (data.position)
                places.setPosition(59.3372, 17.5437);
            if (data.reverse !== "")
                places.answer("reverse", 200, data.reverse, false);
            places.answer("overpass", 200, twoPlaces, false);
            const page = openExplore();
            typeInto(page, "skrivet");
            mouseClick(findChild(page, "myLocationButton"));
            tryCompare(findChild(page, "statusText"), "text", data.status, 5000);
            compare(page.field.text, data.field);
            compare(findChild(page, "originText").visible, data.origin !== "");
            if (data.origin !== "")
                compare(findChild(page, "originText").text, data.origin);
            compare(places.requests("overpass"), data.position ? 1 : 0);
        }

        // Closing the page while a search runs: the late answer finds no screen to change.
        function test_close_while_searching() {
            places.answer("search", 200, birka, true);
            places.answer("overpass", 200, twoPlaces, false);
            const page = openExplore();
            typeInto(page, "Birka");
            keyClick(Qt.Key_Return);
            tryVerify(function () { return places.held() === 1; });
            Navigation.back();
            tryCompare(stack, "depth", 1);
            tryCompare(stack, "busy", false);
            places.releaseAll();
            tryVerify(function () { return places.pending() === 0; });
            compare(places.requests("search"), 1);
            compare(places.requests("overpass"), 0);
        }
    }
}
