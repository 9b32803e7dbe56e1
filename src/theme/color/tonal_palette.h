#pragma once

#include "hct.h"

#include <QRgb>

namespace lykoro::color {

// All tones of one hue and chroma. The key colour is the colour of that hue closest to tone 50
// that still reaches the requested chroma (or the most chromatic one when none does).
class TonalPalette {
public:
    TonalPalette() = default;
    static TonalPalette fromHueAndChroma(double hue, double chroma);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    const Hct &keyColor() const { return m_keyColor; }

    QRgb tone(double tone) const;
    Hct hct(double tone) const;

private:
    double m_hue = 0;
    double m_chroma = 0;
    Hct m_keyColor;
};

} // namespace lykoro::color
