import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Lykoro

Item {
    id: root
    width: 480
    height: 640

    Component {
        id: filledButton
        FilledButton { text: "Skicka kod" }
    }
    Component {
        id: textButton
        TextButton { text: "Avbryt" }
    }
    Component {
        id: inputField
        InputField { width: 300; label: "E-post"; hint: "namn@exempel.se"; leadingIcon: "mail" }
    }
    Component {
        id: fieldOnPage
        Rectangle {
            property alias field: pageField
            width: 400
            height: 120
            color: Theme.page
            InputField { id: pageField; width: 300; label: "E-post"; leadingIcon: "mail" }
        }
    }
    Component {
        id: fieldFocusedAtOnce
        InputField {
            width: 300
            label: "E-post"
            Component.onCompleted: forceActiveFocus()
        }
    }
    Component {
        id: plainLabel
        Label { text: "Lykoro" }
    }
    Component {
        id: plainField
        InputField { width: 300; hint: "Sök" }
    }
    Component {
        id: icon
        Icon { name: "local_fire_department" }
    }
    Component {
        id: messageBar
        MessageBar { duration: 1000 }
    }
    Component {
        id: appBar
        AppBar { width: 480; title: "Papperskorg" }
    }
    Component {
        id: loading
        Loading { anchors.fill: parent }
    }
    Component {
        id: card
        Card { width: 200; height: 100 }
    }
    Component {
        id: fab
        Fab { iconName: "add" }
    }
    Component {
        id: spy
        SignalSpy {}
    }

    TestCase {
        name: "Components"
        when: windowShown

        function find(item, name) {
            return findChild(item, name);
        }

        // Whether `item` is drawn as a box of `fill` with rounded corners, as seen on screen: at
        // each corner the pixel `outside` steps in from both edges shows something else, the one
        // `inside` steps in shows the fill. Returns "" or what was seen instead.
        function roundedCorners(item, fill, outside, inside) {
            // The whole scene is grabbed, so that items in the popup layer are seen as drawn.
            const image = grabImage(root);
            const at = item.mapToItem(root, 0, 0);
            const left = Math.round(at.x), top = Math.round(at.y);
            const right = left + Math.round(item.width) - 1, bottom = top + Math.round(item.height) - 1;
            const corners = [[left, top, 1, 1], [right, top, -1, 1], [left, bottom, 1, -1],
                             [right, bottom, -1, -1]];
            for (const [x, y, dx, dy] of corners) {
                const out = image.pixel(x + dx * outside, y + dy * outside);
                const inner = image.pixel(x + dx * inside, y + dy * inside);
                if (Qt.colorEqual(out, fill))
                    return "corner " + x + "," + y + ": filled " + outside + " px in";
                if (!Qt.colorEqual(inner, fill))
                    return "corner " + x + "," + y + ": " + inner + " " + inside + " px in";
            }
            return "";
        }

        function test_filledButtonLook() {
            const b = createTemporaryObject(filledButton, root);
            verify(b);
            const bg = find(b, "buttonBackground");
            compare(bg.color, Theme.primary);
            compare(find(b, "label").color, Qt.color("black"));
            // Rounded at radius 12: the pixel 2 in from both edges lies outside the arc, the one 4
            // in lies inside it (a radius of 16 would leave that one on the edge).
            compare(roundedCorners(bg, Theme.primary, 2, 4), "");
        }

        function test_filledButtonDisabledTakesNoClicks() {
            const b = createTemporaryObject(filledButton, root, { enabled: false });
            const clicks = createTemporaryObject(spy, root, { target: b, signalName: "clicked" });
            mouseClick(b);
            compare(clicks.count, 0);
            verify(find(b, "buttonBackground").color !== Theme.primary);
            verify(find(b, "label").color !== Qt.color("black"));
            b.enabled = true;
            mouseClick(b);
            compare(clicks.count, 1);
        }

        function test_busyButtonShowsSpinnerNotLabel() {
            const b = createTemporaryObject(filledButton, root);
            const clicks = createTemporaryObject(spy, root, { target: b, signalName: "clicked" });
            const idleWidth = b.width;
            b.busy = true;
            const label = find(b, "label");
            const spinner = find(b, "spin");
            verify(!label.visible);
            verify(spinner.visible);
            verify(spinner.running);
            compare(spinner.width, 18);
            compare(spinner.color, Qt.color("black"));
            compare(b.width, idleWidth);
            verify(!b.enabled);
            mouseClick(b);
            b.forceActiveFocus();
            keyClick(Qt.Key_Space);
            compare(clicks.count, 0);
            // The primary background stays so the black spinner shows.
            compare(find(b, "buttonBackground").color, Theme.primary);
            b.busy = false;
            verify(label.visible);
            verify(!spinner.visible);
            verify(b.enabled);
            mouseClick(b);
            compare(clicks.count, 1);
        }

        function test_busyGivesBackTheCallersEnabledBinding() {
            const b = createTemporaryObject(filledButton, root);
            b.enabled = Qt.binding(() => root.width > 1000);
            verify(!b.enabled);
            b.busy = true;
            b.busy = false;
            verify(!b.enabled);
            root.width = 1200;
            verify(b.enabled);
            root.width = 480;
        }

        function test_filledButtonKeyboard() {
            const b = createTemporaryObject(filledButton, root);
            const clicks = createTemporaryObject(spy, root, { target: b, signalName: "clicked" });
            b.forceActiveFocus();
            keyClick(Qt.Key_Space);
            compare(clicks.count, 1);
        }

        function test_textButton() {
            const b = createTemporaryObject(textButton, root);
            const label = find(b, "label");
            compare(label.color, Theme.primary);
            compare(label.font.weight, 700);
            b.enabled = false;
            verify(label.color !== Theme.primary);
        }

        function test_fieldBorderFollowsFocus() {
            const f = createTemporaryObject(inputField, root);
            const other = createTemporaryObject(plainField, root, { y: 100 });
            const bg = find(f, "fieldBackground");
            const outline = find(f, "fieldOutline");
            compare(bg.color, Theme.surfaceContainerHigh);
            compare(outline.border.color, Theme.outline);
            compare(outline.border.width, 1);
            f.forceActiveFocus();
            verify(f.activeFocus);
            compare(outline.border.color, Theme.primary);
            compare(outline.border.width, 1.5);
            other.forceActiveFocus();
            compare(outline.border.color, Theme.outline);
            compare(outline.border.width, 1);
            f.enabled = false;
            verify(outline.border.color !== Theme.outline);
        }

        // The floating label sits in a gap of the top edge. The gap must be clean wherever the
        // field lands, on whole pixels or between them; a resting label leaves the edge whole.
        function test_labelGapInTopEdge_data() {
            return [
                { tag: "whole pixels", x: 20, y: 40, floating: true },
                { tag: "quarter pixel", x: 20.25, y: 40.25, floating: true },
                { tag: "half pixel", x: 20.5, y: 40.5, floating: true },
                { tag: "three quarters", x: 20, y: 40.75, floating: true },
                { tag: "resting label", x: 20, y: 40.5, floating: false },
            ];
        }

        function test_labelGapInTopEdge(data) {
            const page = createTemporaryObject(fieldOnPage, root);
            const f = page.field;
            f.x = data.x;
            f.y = data.y;
            const label = find(f, "label");
            if (data.floating) {
                f.forceActiveFocus();
                tryCompare(label, "scale", 0.75);
                tryCompare(label, "x", 16);
            }
            // The glyphs may share the edge's colour: hide them to see what lies behind.
            label.opacity = 0;
            const image = grabImage(root);
            // The page and the fill are darker than the edge, focused or not. Behind the label
            // even a faint trace of the edge counts; elsewhere it must cover
            // close to half a pixel (a one-pixel edge on a half-pixel row is split in two).
            const fillRed = f.fillColor.r * 255;
            const edgeRed = f.borderColor.r * 255;
            const share = data.floating ? 0.25 : 0.4;
            function edgeAt(x, y) {
                return image.red(x, y) >= fillRed + share * (edgeRed - fillRed);
            }
            const top = f.mapToItem(root, 0, f.topInset);
            const firstRow = Math.floor(top.y) - 1;
            const lastRow = Math.ceil(top.y + f.borderWidth) + 1;
            const from = Math.ceil(f.mapToItem(root, label.x, 0).x) + 1;
            const to = Math.floor(f.mapToItem(root, label.x + label.width * label.scale, 0).x) - 1;
            verify(to - from > 20, "label span " + from + ".." + to);
            let edgeInGap = [];
            let columnsWithEdge = 0;
            for (let x = from; x <= to; ++x) {
                let found = false;
                for (let y = firstRow; y <= lastRow; ++y) {
                    if (edgeAt(x, y)) {
                        edgeInGap.push(x + "," + y);
                        found = true;
                    }
                }
                if (found)
                    ++columnsWithEdge;
            }
            if (data.floating)
                compare(edgeInGap.join(" "), "", "edge drawn behind the floating label");
            else
                compare(columnsWithEdge, to - from + 1, "the resting label's top edge has holes");
            // Past the label the edge runs on in every case.
            const past = Math.ceil(f.mapToItem(root, f.width - 40, 0).x);
            let edgePast = false;
            for (let y = firstRow; y <= lastRow; ++y)
                edgePast = edgePast || edgeAt(past, y);
            verify(edgePast, "no top edge past the label");
        }

        // Text sizes between whole pixels are given in points: the point size Theme gives for
        // a pixel size must come out as that many pixels on this screen.
        function test_pointsForPixels_data() {
            return [
                { tag: "small", pixels: 11 },
                { tag: "body", pixels: 14 },
                { tag: "title", pixels: 30 },
            ];
        }

        function test_pointsForPixels(data) {
            const label = createTemporaryObject(plainLabel, root);
            label.font.pointSize = Theme.points(data.pixels);
            compare(label.fontInfo.pixelSize, data.pixels);
            verify(Math.abs(label.fontInfo.pointSize - label.font.pointSize) < 0.01);
        }

        // A field focused as its screen opens shows its label floating on the first frame;
        // focus that comes later moves the label there.
        function test_labelFloatsInPlaceWhenFocusedAtOnce_data() {
            return [
                { tag: "focused as it is made", component: fieldFocusedAtOnce, later: false },
                { tag: "focused afterwards", component: inputField, later: true },
            ];
        }

        function test_labelFloatsInPlaceWhenFocusedAtOnce(data) {
            const f = createTemporaryObject(data.component, root);
            const label = find(f, "label");
            if (data.later) {
                tryVerify(() => f.labelMoves); // the field is built
                f.forceActiveFocus();
            }
            verify(f.labelFloating);
            // Nothing has been drawn since: an animated label is still where it rested.
            compare(label.scale === 0.75 && label.x === 16, !data.later,
                    "scale " + label.scale + ", x " + label.x);
            tryCompare(label, "scale", 0.75);
            tryCompare(label, "x", 16);
        }

        function test_fieldLook() {
            const f = createTemporaryObject(plainField, root);
            const bg = find(f, "fieldBackground");
            // Rounded at radius 12 (inside the 1 px border line, 5 px in shows the fill).
            compare(roundedCorners(bg, Theme.surfaceContainerHigh, 2, 5), "");
        }

        // Room around the typed text inside the visible box: [left, top, right, bottom].
        function textRoom(field) {
            const box = find(field, "fieldBackground");
            const first = field.positionToRectangle(0);
            return [field.leftPadding + first.x - box.x, field.topPadding - box.y,
                    box.x + box.width - (field.width - field.rightPadding),
                    box.y + box.height - (field.height - field.bottomPadding)];
        }

        function test_fieldTextSitsInsideTheBox() {
            // The typed text starts 14 in from the visible box's left edge, keeps 14 free on the
            // right and 12 above and below.
            const f = createTemporaryObject(plainField, root, { text: "Sök" });
            compare(textRoom(f), [14, 12, 14, 12]);
            // A floating label sticks out above the box; inside it the text keeps the same room.
            const labelled = createTemporaryObject(inputField, root, { y: 100, text: "a@b.se" });
            verify(find(labelled, "fieldBackground").y > 0);
            compare(textRoom(labelled).slice(1), [12, 14, 12]);
        }

        function test_fieldIconAndHint() {
            const f = createTemporaryObject(plainField, root);
            const g = createTemporaryObject(inputField, root, { y: 100 });
            const leading = find(g, "leadingIcon");
            verify(leading.visible);
            verify(g.leftPadding > leading.x + leading.width);
            compare(leading.color.a.toFixed(2), "0.60");
            compare(f.placeholderTextColor.a.toFixed(2), "0.45");
            compare(f.placeholderText, "Sök");
        }

        function test_labelFloatsWithTextOrFocus() {
            const f = createTemporaryObject(inputField, root);
            const label = find(f, "label");
            verify(!f.labelFloating);
            // The resting label stands where the hint would be, so the hint is hidden.
            compare(f.placeholderText, "");
            const restingY = label.y;
            f.forceActiveFocus();
            verify(f.labelFloating);
            compare(f.placeholderText, "namn@exempel.se");
            tryVerify(() => label.y < restingY && label.scale < 1);
            f.focus = false;
            root.forceActiveFocus();
            verify(!f.labelFloating);
            f.text = "a@b.se";
            verify(f.labelFloating);
        }

        function test_fieldTyping() {
            const f = createTemporaryObject(plainField, root, { maximumLength: 5 });
            f.forceActiveFocus();
            keyClick(Qt.Key_A);
            keyClick(Qt.Key_B);
            compare(f.text, "ab");
            f.enabled = false;
            keyClick(Qt.Key_C);
            compare(f.text, "ab");
        }

        function test_iconDrawsOneGlyph() {
            const i = createTemporaryObject(icon, root);
            compare(i.width, 22);
            compare(i.color, Theme.onSurface);
            const glyph = find(i, "glyph");
            if (!Theme.iconsAvailable)
                skip("icon font not installed");
            compare(glyph.font.family, Theme.iconFontFamily);
            // One ligature glyph, not 21 letters.
            verify(glyph.implicitWidth > 10 && glyph.implicitWidth < 30, glyph.implicitWidth);
        }

        function test_messageBarShowsAndHides() {
            const bar = createTemporaryObject(messageBar, root);
            verify(!bar.visible);
            bar.show("Kunde inte hämta platser");
            tryVerify(() => bar.opened);
            compare(find(bar.contentItem.parent, "message").text, "Kunde inte hämta platser");
            compare(bar.background.color, Theme.surfaceContainerHigh);
            // Grabs of the offscreen scene leave the popup layer out, so the corners cannot be
            // looked at here; the radius is read instead.
            compare(bar.background.radius, 12);
            // Floats: inset from the window's edges.
            verify(bar.y + bar.height < root.height);
            verify(bar.x > 0);
            tryVerify(() => !bar.visible, 4000);
        }

        function test_appBar() {
            const bar = createTemporaryObject(appBar, root);
            const back = find(bar, "backButton");
            verify(!back.visible);
            compare(find(bar, "title").text, "Papperskorg");
            compare(find(bar, "title").font.pixelSize, 18);
            compare(find(bar, "title").font.weight, 800);
            compare(bar.background.color, Theme.page);
            bar.showBack = true;
            verify(back.visible);
            const backs = createTemporaryObject(spy, root, { target: bar, signalName: "backClicked" });
            mouseClick(back);
            compare(backs.count, 1);
        }

        function test_cardAndFab() {
            const c = createTemporaryObject(card, root);
            compare(c.background.color, Theme.surface);
            compare(c.background.border.color, Theme.outline);
            // Rounded at radius 16: 3 px in from both edges is outside the arc, 7 px in is past the
            // border line, in the fill.
            compare(roundedCorners(c.background, Theme.surface, 3, 7), "");
            const f = createTemporaryObject(fab, root);
            compare(f.background.color, Theme.primary);
            compare(find(f, "icon").color, Qt.color("black"));
            const clicks = createTemporaryObject(spy, root, { target: f, signalName: "clicked" });
            mouseClick(f);
            compare(clicks.count, 1);
        }

        function test_loading() {
            const l = createTemporaryObject(loading, root);
            compare(l.color, Theme.page);
            const indicator = find(l, "indicator");
            verify(indicator.running);
            compare(indicator.Material.accent, Theme.primary);
        }
    }
}
