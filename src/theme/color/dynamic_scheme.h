#pragma once

#include "hct.h"
#include "tonal_palette.h"

#include <QRgb>

namespace lykoro::color {

// The inputs every colour role is computed from: the source colour, light or dark, the contrast
// level (-1 reduced, 0 standard, 0.5 medium, 1 high) and the six key palettes.
struct DynamicScheme {
    Hct sourceColorHct;
    bool isDark = false;
    double contrastLevel = 0.0;
    TonalPalette primaryPalette;
    TonalPalette secondaryPalette;
    TonalPalette tertiaryPalette;
    TonalPalette neutralPalette;
    TonalPalette neutralVariantPalette;
    TonalPalette errorPalette;

    // The "tonal spot" scheme: a calm, low-chroma primary of the source hue, a muted secondary,
    // a tertiary turned 60 degrees round the hue circle and slightly tinted neutrals.
    static DynamicScheme tonalSpot(const Hct &source, bool isDark, double contrastLevel = 0.0);
    static DynamicScheme tonalSpot(QRgb source, bool isDark, double contrastLevel = 0.0);
};

} // namespace lykoro::color
