#pragma once

#include "color_math.h"

namespace lykoro::color {

// The surroundings a colour is seen in, as the CAM16 appearance model needs them. Everything
// derived from the inputs is computed once here so conversions stay cheap.
struct ViewingConditions {
    double n = 0;
    double aw = 0;
    double nbb = 0;
    double ncb = 0;
    double c = 0;
    double nc = 0;
    Vec3 rgbD{};
    double fl = 0;
    double flRoot = 0;
    double z = 0;

    static ViewingConditions make(const Vec3 &whitePoint, double adaptingLuminance,
        double backgroundLstar, double surround, bool discountingIlluminant);

    // D65 white, the luminance of a mid-grey under 200 lux, a mid-grey (L* 50) background and an
    // average surround.
    static const ViewingConditions &standard();
};

// Linear sRGB to CAM16 cone responses, as used inside the model.
const Mat3 &cam16FromXyz();
const Mat3 &xyzFromCam16();

} // namespace lykoro::color
