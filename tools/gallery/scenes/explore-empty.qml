import QtQuick
import Lykoro

// The explore screen as it opens: empty field, 1 km chosen, no status, no places.
ExploreScreen {
}
