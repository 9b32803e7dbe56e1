import QtQuick
import QtQuick.Controls.Material.impl

// The Material style's press and hover ripple, for backgrounds with rounded corners. Qt 6.4
// has no public type for it (the Material buttons fix their corner radius at 2), so the
// style's own ripple is used, and this is the one place that names its private module.
Ripple {
}
