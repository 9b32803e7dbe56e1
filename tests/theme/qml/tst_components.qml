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
            compare(bg.color, Theme.surfaceContainerHigh);
            compare(bg.border.color, Theme.outline);
            compare(bg.border.width, 1);
            f.forceActiveFocus();
            verify(f.activeFocus);
            compare(bg.border.color, Theme.primary);
            compare(bg.border.width, 1.5);
            other.forceActiveFocus();
            compare(bg.border.color, Theme.outline);
            compare(bg.border.width, 1);
            f.enabled = false;
            verify(bg.border.color !== Theme.outline);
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
