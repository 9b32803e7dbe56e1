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
        name: "AuthGate"
        when: windowShown

        Component {
            id: gateComponent
            AuthGate { width: 480; height: 800 }
        }

        function cleanup() {
            backend.signOut();
        }

        function shown(gate) {
            return gate.item ? gate.item.objectName : "";
        }

        // Every view the gate shows, in order.
        function record(gate) {
            const seen = [shown(gate)];
            gate.itemChanged.connect(function () {
                if (gate.item)
                    seen.push(gate.item.objectName);
            });
            return seen;
        }

        // Sign-in, loading, name claim, feed, sign-out, and a second user, all by the services'
        // notifications alone.
        function test_gate_follows_the_services() {
            const gate = createTemporaryObject(gateComponent, host);
            tryCompare(gate, "status", Loader.Ready);
            compare(shown(gate), "loginScreen");
            // A call queued now runs after whatever the gate has queued.
            let handled = false;
            Qt.callLater(function () { handled = true; });
            tryVerify(function () { return handled; });
            compare(backend.profileStatus(), "Unknown");
            const seen = record(gate);

            backend.signIn(backend.freshEmail("gate"));
            tryVerify(function () { return shown(gate) === "onboardingScreen"; });
            // The loading view came first, while the profile was loaded after a frame.
            compare(seen, ["loginScreen", "loadingView", "onboardingScreen"]);

            backend.claimName("Grind " + Date.now() % 100000);
            tryVerify(function () { return shown(gate) === "feedScreen"; });

            backend.signOut();
            compare(shown(gate), "loginScreen");
            tryVerify(function () { return backend.profileStatus() === "Unknown"; });
            compare(shown(gate), "loginScreen");

            const second = backend.signIn(backend.freshEmail("second"));
            tryVerify(function () { return shown(gate) === "onboardingScreen"; });
            compare(findChild(gate.item, "signedInAs").text, "Inloggad som " + second);
            // The second user never saw the first user's feed.
            compare(seen, ["loginScreen", "loadingView", "onboardingScreen", "feedScreen",
                           "loginScreen", "loadingView", "onboardingScreen"]);
        }

        // A fresh sign-in screen after a sign-out: address step, empty fields.
        function test_fresh_login_after_sign_out() {
            const gate = createTemporaryObject(gateComponent, host);
            tryCompare(gate, "status", Loader.Ready);
            gate.item.controller.email = "typed@example.com";
            backend.signIn(backend.freshEmail("fresh"));
            tryVerify(function () { return shown(gate) === "onboardingScreen"; });
            backend.signOut();
            compare(shown(gate), "loginScreen");
            compare(gate.item.controller.email, "");
            compare(gate.item.controller.codeSent, false);
        }
    }
}
