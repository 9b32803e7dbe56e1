#include "tonal_palette.h"

#include "hct_solver.h"

#include <array>
#include <cmath>

namespace lykoro::color {

namespace {

// Searches the tones 0..100 for the one nearest tone 50 whose most chromatic colour of this hue
// reaches the requested chroma. Chroma available per tone rises to one peak and falls again,
// which the search relies on.
Hct findKeyColor(double hue, double requestedChroma)
{
    constexpr double kPivotTone = 50.0;
    constexpr double kEpsilon = 0.01;
    constexpr double kAskForMaximum = 200.0;
    std::array<double, 102> cache;
    cache.fill(-1.0);
    auto maxChroma = [&](int tone) {
        if (cache[tone] < 0)
            cache[tone] = Hct::from(hue, kAskForMaximum, tone).chroma();
        return cache[tone];
    };

    int lowerTone = 0;
    int upperTone = 100;
    while (lowerTone < upperTone) {
        const int midTone = (lowerTone + upperTone) / 2;
        const bool ascending = maxChroma(midTone) < maxChroma(midTone + 1);
        const bool sufficient = maxChroma(midTone) >= requestedChroma - kEpsilon;
        if (sufficient) {
            // The answer is on either side of midTone: keep the side nearer the pivot.
            if (std::abs(lowerTone - kPivotTone) < std::abs(upperTone - kPivotTone)) {
                upperTone = midTone;
            } else {
                if (lowerTone == midTone)
                    return Hct::from(hue, requestedChroma, lowerTone);
                lowerTone = midTone;
            }
        } else if (ascending) {
            lowerTone = midTone + 1;
        } else {
            // midTone may still be the peak.
            upperTone = midTone;
        }
    }
    return Hct::from(hue, requestedChroma, lowerTone);
}

} // namespace

TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma)
{
    TonalPalette palette;
    palette.m_hue = hue;
    palette.m_chroma = chroma;
    palette.m_keyColor = findKeyColor(hue, chroma);
    return palette;
}

QRgb TonalPalette::tone(double tone) const
{
    return solveHct(m_hue, m_chroma, tone);
}

Hct TonalPalette::hct(double tone) const
{
    return Hct::fromArgb(this->tone(tone));
}

} // namespace lykoro::color
