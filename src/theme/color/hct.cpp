/*
 * Builds Hct values: from ARGB by reading CAM16 hue and chroma and the L* tone, or from hue,
 * chroma and tone by solving with solveHct and then taking the same path.
 */
#include "hct.h"

#include "cam16.h"
#include "color_math.h"
#include "hct_solver.h"

namespace lykoro::color {

Hct Hct::fromArgb(QRgb argb)
{
    // Forces full opacity before anything is measured or stored.
    argb |= 0xFF000000u;
    const Cam16 cam = Cam16::fromArgb(argb);
    Hct hct;
    hct.m_hue = cam.hue;
    hct.m_chroma = cam.chroma;
    hct.m_tone = lstarFromArgb(argb);
    hct.m_argb = argb;
    return hct;
}

Hct Hct::from(double hue, double chroma, double tone)
{
    return fromArgb(solveHct(hue, chroma, tone));
}

} // namespace lykoro::color
