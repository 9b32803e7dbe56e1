import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Lykoro

TestCase {
    id: testCase
    name: "LykoroApp"
    when: windowShown

    Component {
        id: appComponent
        LykoroApp {}
    }

    // The root window: its title, always the dark look, the intro first and the gate after it.
    function test_root_window() {
        const app = createTemporaryObject(appComponent, testCase);
        verify(app !== null);
        compare(app.title, "Lykoro");
        compare(app.Material.theme, Material.Dark);
        compare(app.color, Theme.page);
        compare(app.stack.currentItem.objectName, "introScreen");
        tryVerify(function () { return app.stack.currentItem.visible; });
        mouseClick(app.stack.currentItem);
        tryVerify(function () { return app.stack.currentItem.objectName === "authGate"; });
        compare(app.stack.depth, 1);
        tryVerify(function () {
            const gate = app.stack.currentItem;
            return gate.item && gate.item.objectName === "loginScreen";
        });
    }

    // The intro has the keyboard from the start, so a key press skips it.
    function test_key_skips_intro() {
        const app = createTemporaryObject(appComponent, testCase);
        app.requestActivate();
        tryVerify(function () { return app.active; });
        const intro = app.stack.currentItem;
        compare(intro.objectName, "introScreen");
        tryVerify(function () { return intro.activeFocus; });
        keyClick(Qt.Key_Space);
        tryVerify(function () { return app.stack.currentItem.objectName === "authGate"; });
    }

    // The window asks for 480x780 but opens within the screen's available area (the
    // offscreen screen is smaller than that), and it cannot be made smaller than its minimum.
    function test_window_fits_the_screen() {
        const app = createTemporaryObject(appComponent, testCase);
        verify(app !== null);
        compare(app.minimumWidth, 360);
        compare(app.minimumHeight, 520);
        verify(app.height <= Screen.desktopAvailableHeight, app.height + " > " + Screen.desktopAvailableHeight);
        verify(app.width <= Screen.desktopAvailableWidth);
        verify(app.width >= app.minimumWidth && app.height >= app.minimumHeight);
        compare(app.width, Math.min(480, Screen.desktopAvailableWidth - 16));
        compare(app.height, Math.min(780, Screen.desktopAvailableHeight - 48));
    }

    // The size the user leaves the window at is the size it opens with next time.
    function test_window_size_kept() {
        const first = createTemporaryObject(appComponent, testCase);
        first.width = 400;
        first.height = 530;
        first.placement.save();
        first.destroy();
        const second = createTemporaryObject(appComponent, testCase);
        compare(second.width, 400);
        compare(second.height, 530);
        second.width = 480;
        second.height = 780;
        second.placement.save();
    }

    // Desktop keys in the signed-in window: Ctrl+N opens the create page, Escape and Alt+Left
    // close an opened page, and neither closes the feed itself.
    function test_keyboard_navigation() {
        backend.signIn(backend.freshEmail("tangent"));
        backend.claimName("Tangent " + Date.now() % 100000);
        const app = createTemporaryObject(appComponent, testCase);
        app.requestActivate();
        tryVerify(function () { return app.active; });
        keyClick(Qt.Key_Space);
        tryVerify(function () {
            const gate = app.stack.currentItem;
            return gate.objectName === "authGate" && gate.item && gate.item.objectName === "feedScreen";
        }, 10000);
        for (const back of [Qt.Key_Escape, Qt.Key_Left]) {
            keyClick(Qt.Key_N, Qt.ControlModifier);
            tryCompare(app.stack, "depth", 2);
            tryCompare(app.stack, "busy", false);
            keyClick(back, back === Qt.Key_Left ? Qt.AltModifier : Qt.NoModifier);
            tryCompare(app.stack, "depth", 1);
            tryCompare(app.stack, "busy", false);
        }
        keyClick(Qt.Key_Escape);
        compare(app.stack.depth, 1);
        compare(app.stack.currentItem.item.objectName, "feedScreen");
        backend.signOut();
    }
}
