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
}
