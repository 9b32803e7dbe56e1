import QtQuick
import Lykoro

// Shows, by the session and the profile state, the sign-in screen, the loading view, the
// name-claim screen or the feed. It never navigates: its content is swapped in place.
Loader {
    id: root
    objectName: "authGate"

    readonly property alias controller: ctl
    // The signed-in screen of the gate.
    property Component feedPage: Component { FeedScreen {} }

    focus: true

    AuthGateController {
        id: ctl
        // Pages opened from the feed belong to the signed-in user: they close with the feed.
        onScreenChanged: {
            if (screen !== AuthGateController.Feed)
                Navigation.closeAll();
        }
    }

    sourceComponent: {
        switch (ctl.screen) {
        case AuthGateController.Loading:
            return loadingPage;
        case AuthGateController.Onboarding:
            return onboardingPage;
        case AuthGateController.Feed:
            return root.feedPage;
        default:
            return loginPage;
        }
    }

    Component {
        id: loginPage
        LoginScreen {}
    }
    Component {
        id: loadingPage
        Loading {
            objectName: "loadingView"
        }
    }
    Component {
        id: onboardingPage
        OnboardingScreen {}
    }
}
