import QtQuick
import Lykoro

// One user's discoveries before the first load has ended: the title and the spinner only.
UserProfileScreen {
    userId: "u-ture"
    username: "ture"
}
