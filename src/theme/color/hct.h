#pragma once

#include <QRgb>

namespace lykoro::color {

// A colour described by CAM16 hue and chroma and by L* tone. Every Hct holds a real sRGB colour:
// building one from hue, chroma and tone solves for the closest displayable colour, whose own
// (possibly lower) chroma is then what chroma() reports.
class Hct {
public:
    Hct() = default;
    static Hct fromArgb(QRgb argb);
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    QRgb toArgb() const { return m_argb; }

private:
    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    QRgb m_argb = 0xFF000000;
};

} // namespace lykoro::color
