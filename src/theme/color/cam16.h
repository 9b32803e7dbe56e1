#pragma once

#include "viewing_conditions.h"

#include <QRgb>

namespace lykoro::color {

// A colour's appearance in the CAM16 model: hue angle in degrees, chroma, lightness J, the
// other correlates, and the CAM16-UCS coordinates.
struct Cam16 {
    double hue = 0;
    double chroma = 0;
    double j = 0;
    double q = 0;
    double m = 0;
    double s = 0;
    double jstar = 0;
    double astar = 0;
    double bstar = 0;

    static Cam16 fromArgb(QRgb argb);
    static Cam16 fromXyz(const Vec3 &xyz, const ViewingConditions &vc);
    // From lightness J, chroma and hue (degrees) under the given conditions.
    static Cam16 fromJch(double j, double chroma, double hue,
        const ViewingConditions &vc = ViewingConditions::standard());

    Vec3 toXyz(const ViewingConditions &vc = ViewingConditions::standard()) const;
    QRgb toArgb() const;
};

} // namespace lykoro::color
