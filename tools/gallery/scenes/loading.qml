import QtQuick
import Lykoro

// The gate's loading view, full window.
Loading {
}
