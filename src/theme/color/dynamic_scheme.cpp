/*
 * Builds the inputs for a tonal-spot scheme. The primary, secondary, tertiary, neutral and
 * neutral-variant palettes take the source hue, with tertiary's turned 60 degrees, each at a fixed
 * chroma. The error palette always uses hue 25 and chroma 84. The ARGB overload converts through
 * Hct first.
 */
#include "dynamic_scheme.h"

#include "color_math.h"

namespace lykoro::color {

DynamicScheme DynamicScheme::tonalSpot(const Hct &source, bool isDark, double contrastLevel)
{
    const double hue = source.hue();
    DynamicScheme scheme;
    scheme.sourceColorHct = source;
    scheme.isDark = isDark;
    scheme.contrastLevel = contrastLevel;
    scheme.primaryPalette = TonalPalette::fromHueAndChroma(hue, 36.0);
    scheme.secondaryPalette = TonalPalette::fromHueAndChroma(hue, 16.0);
    // sanitizeDegrees wraps the shifted hue; for example, hue 330 gives a tertiary hue of 30.
    scheme.tertiaryPalette = TonalPalette::fromHueAndChroma(sanitizeDegrees(hue + 60.0), 24.0);
    scheme.neutralPalette = TonalPalette::fromHueAndChroma(hue, 6.0);
    scheme.neutralVariantPalette = TonalPalette::fromHueAndChroma(hue, 8.0);
    scheme.errorPalette = TonalPalette::fromHueAndChroma(25.0, 84.0);
    return scheme;
}

DynamicScheme DynamicScheme::tonalSpot(QRgb source, bool isDark, double contrastLevel)
{
    return tonalSpot(Hct::fromArgb(source), isDark, contrastLevel);
}

} // namespace lykoro::color
