import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro

// TestCase itself is invisible: the screens are shown in this item.
Item {
    id: host
    width: 480
    height: 800

    TestCase {
        id: testCase
        name: "IntroScreen"
        when: windowShown

        Component {
            id: nextPageComponent
            Rectangle { objectName: "nextPage"; color: "green" }
        }
        Component {
            id: stackComponent
            StackView { width: 480; height: 800 }
        }
        Component {
            id: introComponent
            IntroScreen { nextPage: nextPageComponent }
        }

        function makeIntro(properties) {
            const stack = createTemporaryObject(stackComponent, host);
            const intro = stack.push(introComponent, properties || {}, StackView.Immediate);
            verify(intro !== null);
            return { stack: stack, intro: intro };
        }

        function test_picture_shown() {
            const s = makeIntro();
            const picture = findChild(s.intro, "introPicture");
            tryCompare(picture, "status", Image.Ready);
            verify(picture.visible);
            verify(!findChild(s.intro, "introFallback").visible);
            verify(picture.sourceSize.width > 0);
        }

        function test_click_hands_over_at_once() {
            const s = makeIntro();
            compare(s.stack.currentItem, s.intro);
            verify(s.intro.controller.fade < 1); // still fading in
            mouseClick(s.intro, 20, 20);
            tryVerify(function () { return s.stack.currentItem.objectName === "nextPage"; });
            verify(s.intro.controller.handedOver);
            compare(s.stack.depth, 1); // replaced: no way back to the intro
        }

        // Any key hands over as a click does; a modifier on its own does not.
        function test_key_press_data() {
            return [
                { tag: "space", key: Qt.Key_Space, handsOver: true },
                { tag: "return", key: Qt.Key_Return, handsOver: true },
                { tag: "escape", key: Qt.Key_Escape, handsOver: true },
                { tag: "letter", key: Qt.Key_A, handsOver: true },
                { tag: "arrow", key: Qt.Key_Right, handsOver: true },
                { tag: "shift alone", key: Qt.Key_Shift, handsOver: false },
                { tag: "control alone", key: Qt.Key_Control, handsOver: false },
                { tag: "alt alone", key: Qt.Key_Alt, handsOver: false },
            ];
        }

        function test_key_press(data) {
            const s = makeIntro();
            s.stack.forceActiveFocus();
            verify(s.intro.activeFocus, "the intro has the keyboard");
            keyClick(data.key);
            // Key events are delivered at once: the hand-over has happened or it never will.
            compare(s.intro.controller.handedOver, data.handsOver);
            if (data.handsOver) {
                tryVerify(function () { return s.stack.currentItem.objectName === "nextPage"; });
                compare(s.stack.depth, 1);
            } else {
                compare(s.stack.currentItem, s.intro);
                verify(s.intro.controller.running);
            }
        }

        function test_timer_hands_over_without_input() {
            const s = makeIntro();
            let percentAtHandOver = -1;
            s.intro.handedOver.connect(function () { percentAtHandOver = s.intro.controller.percent; });
            compare(s.stack.currentItem.objectName, "introScreen");
            tryVerify(function () { return s.stack.currentItem.objectName === "nextPage"; }, 30000);
            verify(percentAtHandOver >= 90, "percent at hand-over: " + percentAtHandOver);
            compare(s.stack.depth, 1);
        }

        function test_fallback_without_picture() {
            const s = makeIntro({ pictureSource: "qrc:/no/such/picture.png" });
            const fallback = findChild(s.intro, "introFallback");
            tryVerify(function () { return fallback.visible; });
            verify(!findChild(s.intro, "introPicture").visible);
            compare(fallback.color, Qt.color("#140F08"));
            compare(fallback.color, Theme.page);
            const title = findChild(s.intro, "fallbackTitle");
            compare(title.text, "Lykoro");
            compare(title.color, Qt.color("#FF8C1A"));
            compare(title.font.pixelSize, 36);
            // The rest works unchanged: the line runs and a click hands over.
            verify(findChild(s.intro, "loadingLine").text.startsWith("Laddar lykoro · "));
            mouseClick(s.intro, s.intro.width / 2, s.intro.height / 2);
            tryVerify(function () { return s.stack.currentItem.objectName === "nextPage"; });
        }

        function test_line_and_bar_follow_progress() {
            const s = makeIntro();
            const line = findChild(s.intro, "loadingLine");
            const track = findChild(s.intro, "progressTrack");
            const fill = findChild(s.intro, "progressFill");
            tryVerify(function () { return s.intro.controller.progress > 0.05; });
            compare(line.text, "Laddar lykoro · " + s.intro.controller.percent + "%");
            fuzzyCompare(fill.width, track.width * s.intro.controller.progress, 0.01);
            compare(track.height, 4);
            compare(track.width, s.intro.width - 96); // 48 on each side
            compare(line.font.pixelSize, 11);
        }
    }
}
