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
        name: "LoginScreen"
        when: windowShown

        Component {
            id: loginComponent
            LoginScreen { width: 480; height: 800 }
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

        function makeLogin() {
            const screen = createTemporaryObject(loginComponent, host);
            verify(screen !== null);
            return screen;
        }

        // Takes a screen to the code step with a real code request.
        function toCodeStep(screen) {
            const email = backend.freshEmail("view");
            tryVerify(function () { return part(screen, "emailField").activeFocus; });
            type(email);
            mouseClick(part(screen, "sendButton"));
            tryCompare(part(screen, "codeField"), "visible", true);
            return email;
        }

        function test_address_step_texts_and_focus() {
            const s = makeLogin();
            const field = part(s, "emailField");
            tryVerify(function () { return field.activeFocus; }, 5000, "the address field has the focus");
            compare(part(s, "title").text, "Lykoro");
            compare(part(s, "subtitle").text,
                    "Dela dina upptäckter i natur och historia.\nLogga in med din e-post.");
            compare(field.label, "E-post");
            compare(part(s, "sendButton").text, "Skicka kod");
            verify(part(s, "sendButton").enabled);
            verify(!part(s, "codeField").visible);
            verify(!part(s, "errorText").visible);
        }

        function test_invalid_address_message() {
            const s = makeLogin();
            tryVerify(function () { return part(s, "emailField").activeFocus; });
            type("anna.example.com");
            mouseClick(part(s, "sendButton"));
            compare(part(s, "errorText").text, "Skriv en giltig e-postadress");
            verify(part(s, "errorText").visible);
            verify(!part(s, "codeField").visible);
        }

        function test_enter_sends_the_code() {
            const s = makeLogin();
            const email = backend.freshEmail("enter");
            tryVerify(function () { return part(s, "emailField").activeFocus; });
            type("  " + email + " ");
            keyClick(Qt.Key_Return);
            tryCompare(part(s, "codeField"), "visible", true);
            compare(part(s, "subtitle").text, "Vi skickade en kod till " + email);
            verify(backend.latestCode(email) !== "");
        }

        function test_code_step_focus_and_limits() {
            const s = makeLogin();
            toCodeStep(s);
            const code = part(s, "codeField");
            tryVerify(function () { return code.activeFocus; }, 5000, "the code field has the focus");
            compare(code.label, "Engångskod");
            verify(!part(s, "sendButton").visible);
            compare(part(s, "verifyButton").text, "Logga in");
            compare(part(s, "changeEmailButton").text, "Ändra e-post");
            type("12ab3-4 5");
            compare(code.text, "12345"); // letters and signs have no effect
            type("678901");
            compare(code.text, "1234567890"); // the eleventh digit is refused
        }

        // A helper that puts text on the clipboard, as copying it from a mail would.
        TextEdit {
            id: clipboardSource
            visible: false
        }

        function test_pasted_code_data() {
            return [
                { tag: "digits", pasted: "482193", shown: "482193" },
                { tag: "blanks around", pasted: "  482193 ", shown: "482193" },
                { tag: "line break after", pasted: "482193\n", shown: "482193" },
                { tag: "line breaks around", pasted: "\r\n 482193\r\n", shown: "482193" },
                { tag: "grouped", pasted: "482 193", shown: "482193" },
                { tag: "with words", pasted: "Kod: 482193", shown: "12" },
                { tag: "eleven digits", pasted: "12345678901", shown: "12" }
            ];
        }

        function test_pasted_code(data) {
            const s = makeLogin();
            verify(SceneState.login(s.controller, { email: "anna@example.com", codeSent: true }));
            const code = part(s, "codeField");
            tryVerify(function () { return code.activeFocus; });
            type("12");
            clipboardSource.text = data.pasted;
            clipboardSource.selectAll();
            clipboardSource.copy();
            code.selectAll();
            code.paste();
            compare(code.text, data.shown);
            compare(s.controller.code, data.shown);
            // Typing goes on from where the field is.
            type("7");
            compare(code.text, data.shown + "7");
        }

        function test_short_code_and_wrong_code() {
            const s = makeLogin();
            const email = toCodeStep(s);
            const code = part(s, "codeField");
            tryVerify(function () { return code.activeFocus; });
            type("123");
            mouseClick(part(s, "verifyButton"));
            compare(part(s, "errorText").text, "Skriv hela koden från mailet");
            const right = backend.latestCode(email);
            code.forceActiveFocus(); // the click gave the focus to the button
            type(right.startsWith("4") ? "5" : "4"); // four digits, not the code
            mouseClick(part(s, "verifyButton"));
            tryCompare(part(s, "errorText"), "text", "Felaktig eller utgången kod");
            verify(part(s, "verifyButton").enabled);
            verify(part(s, "codeField").text.length === 4);
            verify(!backend.isLoggedIn());
        }

        function test_change_email_goes_back() {
            const s = makeLogin();
            const email = toCodeStep(s);
            tryVerify(function () { return part(s, "codeField").activeFocus; });
            type("12");
            keyClick(Qt.Key_Return);
            verify(part(s, "errorText").visible);
            mouseClick(part(s, "changeEmailButton"));
            const field = part(s, "emailField");
            tryCompare(field, "visible", true);
            compare(field.text, email);
            compare(part(s, "codeField").text, "");
            verify(!part(s, "errorText").visible);
            tryVerify(function () { return field.activeFocus; });
        }

        // While busy only the buttons are disabled; Enter still runs the action.
        function test_busy_state_and_enter_while_busy() {
            const s = makeLogin();
            verify(SceneState.login(s.controller, { email: "anna@example.com", codeSent: true,
                                                    busy: true }));
            const verifyButton = part(s, "verifyButton");
            verify(!verifyButton.enabled);
            verify(findChild(verifyButton, "spin").visible);
            verify(!findChild(verifyButton, "label").visible);
            verify(!part(s, "changeEmailButton").enabled);
            const code = part(s, "codeField");
            verify(code.enabled);
            code.forceActiveFocus();
            type("123");
            compare(code.text, "123");
            keyClick(Qt.Key_Return);
            compare(part(s, "errorText").text, "Skriv hela koden från mailet");
        }

        // The right code: the button stays disabled with its spinner until the gate takes over.
        function test_right_code_keeps_busy() {
            const s = makeLogin();
            const email = toCodeStep(s);
            tryVerify(function () { return part(s, "codeField").activeFocus; });
            type(backend.latestCode(email));
            mouseClick(part(s, "verifyButton"));
            tryVerify(function () { return backend.isLoggedIn(); });
            // Whatever the sign-in queued has run once a call queued after it has.
            let handled = false;
            Qt.callLater(function () { handled = true; });
            tryVerify(function () { return handled; });
            verify(!part(s, "verifyButton").enabled);
            verify(findChild(part(s, "verifyButton"), "spin").visible);
            verify(!part(s, "errorText").visible);
        }
    }
}
