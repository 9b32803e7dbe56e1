import QtQuick
import QtQuick.Controls.Material.impl

// The Material style's elevation shadow, as a layer effect: layer.effect: MaterialShadow { }.
// Qt 6.4 has no public type that draws it around a rounded shape (the Material controls fix
// their corner radius at 2, and MultiEffect arrives in 6.5), so the style's own effect is
// used, and this is the one place that names its private module.
ElevationEffect {
}
