#pragma once

#include <QString>

namespace lykoro {

// The family of the Material icon font, a ligature font that draws an icon for its name (the
// text "local_fire_department" draws a flame). Looked up among the installed fonts, then loaded
// from the Debian package's file once. Empty when neither is there: icons then draw nothing.
QString iconFontFamily();

} // namespace lykoro
