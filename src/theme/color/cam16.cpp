/*
 * Converts colours to and from CAM16 appearance correlates. fromXyz runs the forward model through
 * cone responses, adaptation and compression, and opponent axes. From these it derives hue,
 * lightness j, brightness q, chroma, colourfulness m, saturation s and the uniform-space jstar,
 * astar and bstar. toXyz inverts the model from j, chroma and hue alone, and fromJch chains the
 * two.
 */
#include "cam16.h"

#include <cmath>
#include <numbers>

namespace lykoro::color {

namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180.0;

// Compresses a scaled cone response by fl, keeping its sign so negative responses stay negative;
// unadapted below is its inverse for the same fl.
double adapted(double component, double fl)
{
    const double af = std::pow(fl * std::abs(component) / 100.0, 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double unadapted(double response, double fl)
{
    const double magnitude = std::abs(response);
    // A magnitude above 400 makes the quotient negative; it is clamped to 0 so pow never sees a
    // negative base and returns NaN.
    const double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
    return signum(response) * (100.0 / fl) * std::pow(base, 1.0 / 0.42);
}

double eccentricity(double hueRadians)
{
    return 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
}

} // namespace

Cam16 Cam16::fromArgb(QRgb argb)
{
    return fromXyz(xyzFromArgb(argb), ViewingConditions::standard());
}

Cam16 Cam16::fromXyz(const Vec3 &xyz, const ViewingConditions &vc)
{
    const Vec3 cone = multiply(cam16FromXyz(), xyz);
    const double rA = adapted(vc.rgbD[0] * cone[0], vc.fl);
    const double gA = adapted(vc.rgbD[1] * cone[1], vc.fl);
    const double bA = adapted(vc.rgbD[2] * cone[2], vc.fl);

    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

    const double atanDegrees = std::atan2(b, a) / kRadPerDeg;
    // atan2 gives degrees in (-180, 180]; for example -30 becomes 330, so hue lies in [0, 360).
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0
        : atanDegrees >= 360.0         ? atanDegrees - 360.0
                                       : atanDegrees;
    const double hueRadians = hue * kRadPerDeg;

    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double q = 4.0 / vc.c * std::sqrt(j / 100.0) * (vc.aw + 4.0) * vc.flRoot;
    // A hue below 20.14, for example 10, is taken as 370. Because eccentricity's cosine repeats
    // every 360 degrees, this gives the same factor as 10, which is why toXyz can use the plain
    // hue.
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double p1 = 50000.0 / 13.0 * eccentricity(huePrime * kRadPerDeg) * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double chroma = alpha * std::sqrt(j / 100.0);
    const double m = chroma * vc.flRoot;
    const double s = 50.0 * std::sqrt(alpha * vc.c / (vc.aw + 4.0));

    Cam16 cam;
    cam.hue = hue;
    cam.chroma = chroma;
    cam.j = j;
    cam.q = q;
    cam.m = m;
    cam.s = s;
    cam.jstar = (1.0 + 100.0 * 0.007) * j / (1.0 + 0.007 * j);
    const double mstar = 1.0 / 0.0228 * std::log1p(0.0228 * m);
    cam.astar = mstar * std::cos(hueRadians);
    cam.bstar = mstar * std::sin(hueRadians);
    return cam;
}

Cam16 Cam16::fromJch(double j, double chroma, double hue, const ViewingConditions &vc)
{
    // Built by going to XYZ and back, so every correlate is consistent with the others.
    Cam16 seed;
    seed.j = j;
    seed.chroma = chroma;
    seed.hue = hue;
    return fromXyz(seed.toXyz(vc), vc);
}

Vec3 Cam16::toXyz(const ViewingConditions &vc) const
{
    // A j or chroma of zero gives alpha 0, which avoids a division by zero at j 0 and leads to a =
    // b = 0, a neutral colour.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double hueRadians = hue * kRadPerDeg;
    // Inverts j = 100 * (ac / aw)^(c * z) from fromXyz.
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eccentricity(hueRadians) * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    // Dividing by rgbD undoes the multiplication applied to each cone response in fromXyz.
    const Vec3 cone{unadapted(rA, vc.fl) / vc.rgbD[0], unadapted(gA, vc.fl) / vc.rgbD[1],
        unadapted(bA, vc.fl) / vc.rgbD[2]};
    return multiply(xyzFromCam16(), cone);
}

QRgb Cam16::toArgb() const
{
    return argbFromXyz(toXyz());
}

} // namespace lykoro::color
