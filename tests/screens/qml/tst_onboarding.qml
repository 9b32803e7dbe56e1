import QtQuick
import QtQuick.Controls
import QtTest
import Lykoro
import LykoroScenes

// TestCase itself is invisible: the screens are shown in this item.
Item {
    id: host
    width: 480
    height: 800

    TestCase {
        id: testCase
        name: "OnboardingScreen"
        when: windowShown

        Component {
            id: screenComponent
            OnboardingScreen { width: 480; height: 800 }
        }

        function cleanup() {
            backend.signOut();
        }

        function type(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i]);
        }

        function part(screen, name) {
            const item = findChild(screen, name);
            verify(item !== null, name);
            return item;
        }

        function makeScreen() {
            const screen = createTemporaryObject(screenComponent, host);
            verify(screen !== null);
            tryVerify(function () { return part(screen, "nameField").activeFocus; }, 5000,
                      "the name field has the focus");
            return screen;
        }

        function test_texts_and_focus() {
            const email = backend.signIn(backend.freshEmail("texts"));
            const s = makeScreen();
            compare(part(s, "title").text, "Välj ditt namn");
            compare(part(s, "explanation").text,
                    "Så här syns du för alla andra upptäckare i Lykoro. T.ex. \"little duck\".");
            compare(part(s, "nameField").label, "Username");
            compare(part(s, "nameField").hint, "little duck");
            compare(part(s, "continueButton").text, "Fortsätt");
            compare(part(s, "signedInAs").text, "Inloggad som " + email);
            verify(!part(s, "errorText").visible);
        }

        function test_no_address_gives_empty_line() {
            const s = makeScreen();
            compare(part(s, "signedInAs").text, "");
        }

        function test_name_limit() {
            const s = makeScreen();
            type("abcdefghijklmnopqrstuvwxyz");
            compare(part(s, "nameField").text, "abcdefghijklmnopqrstuvwx"); // the 25th is refused
        }

        function test_short_name_with_enter() {
            backend.signIn(backend.freshEmail("short"));
            const s = makeScreen();
            type(" ab ");
            keyClick(Qt.Key_Return);
            compare(part(s, "errorText").text, "Minst 3 tecken");
            verify(part(s, "continueButton").enabled);
        }

        function test_busy_state_and_enter_while_busy() {
            const s = makeScreen();
            verify(SceneState.onboarding(s.controller, { busy: true }));
            const button = part(s, "continueButton");
            verify(!button.enabled);
            verify(findChild(button, "spin").visible);
            verify(part(s, "nameField").enabled);
            type("ab");
            keyClick(Qt.Key_Return);
            compare(part(s, "errorText").text, "Minst 3 tecken");
        }

        function test_taken_name() {
            const name = "Tagen" + Date.now();
            verify(backend.someoneElseClaims(name));
            backend.signIn(backend.freshEmail("taken"));
            const s = makeScreen();
            type(name.toUpperCase());
            mouseClick(part(s, "continueButton"));
            tryCompare(part(s, "errorText"), "text", "Namnet är upptaget — välj ett annat");
            verify(part(s, "continueButton").enabled);
            compare(part(s, "nameField").text, name.toUpperCase());
        }

        function test_free_name_is_claimed() {
            backend.signIn(backend.freshEmail("free"));
            const s = makeScreen();
            const name = "Ny upptackare " + Date.now() % 100000; // typed keys are ASCII only
            type(name);
            mouseClick(part(s, "continueButton"));
            tryVerify(function () { return backend.username() === name; });
            verify(s.controller.busy); // the gate takes over from here
            verify(!part(s, "continueButton").enabled);
        }
    }
}
