#pragma once

#include <QRgb>

namespace lykoro::color {

// Finds the sRGB colour with a given HCT hue (degrees), chroma and tone (L*). When the requested
// chroma is out of the sRGB gamut for that hue and tone, the answer keeps hue and tone and has the
// highest chroma that fits.
QRgb solveHct(double hueDegrees, double chroma, double lstar);

} // namespace lykoro::color
