#include "hct_solver.h"

#include "color_math.h"
#include "viewing_conditions.h"

#include <cmath>
#include <numbers>

namespace lykoro::color {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

// The solver works on "scaled discount" responses: linear sRGB taken into CAM16 cone space and
// multiplied by the standard conditions' discount and luminance factors, so that only the
// non-linear response remains to be applied.
struct SolverSpace {
    Mat3 scaledFromLinrgb;
    Mat3 linrgbFromScaled;
    // Linear values at the midpoints between neighbouring 8-bit sRGB codes: crossing one of
    // these planes changes the rounded colour.
    std::array<double, 255> criticalPlanes;
};

const SolverSpace &space()
{
    static const SolverSpace s = [] {
        const ViewingConditions &vc = ViewingConditions::standard();
        Mat3 scale{};
        for (int i = 0; i < 3; ++i)
            scale[i][i] = vc.rgbD[i] * vc.fl / 100.0;
        SolverSpace out;
        out.scaledFromLinrgb = multiply(scale, multiply(cam16FromXyz(), xyzFromSrgb()));
        out.linrgbFromScaled = inverse(out.scaledFromLinrgb);
        for (int i = 0; i < 255; ++i) {
            const double encoded = (i + 0.5) / 255.0;
            out.criticalPlanes[i] = encoded <= 0.040449936
                ? encoded / 12.92 * 100.0
                : std::pow((encoded + 0.055) / 1.055, 2.4) * 100.0;
        }
        return out;
    }();
    return s;
}

double sanitizeRadians(double angle)
{
    return std::fmod(angle + kPi * 8.0, kPi * 2.0);
}

// Delinearized value on 0..255 without rounding.
double trueDelinearized(double linear)
{
    const double normalized = linear / 100.0;
    const double encoded = normalized <= 0.0031308
        ? normalized * 12.92
        : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return encoded * 255.0;
}

double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double response)
{
    const double magnitude = std::abs(response);
    const double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
    return signum(response) * std::pow(base, 1.0 / 0.42);
}

// CAM16 hue (radians, -pi..pi) of a linear sRGB colour.
double hueOf(const Vec3 &linrgb)
{
    const Vec3 scaled = multiply(space().scaledFromLinrgb, linrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

bool inCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

Vec3 lerpAt(const Vec3 &from, double t, const Vec3 &to)
{
    return {from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t,
        from[2] + (to[2] - from[2]) * t};
}

// The point on the segment from..to whose coordinate on `axis` equals `coordinate`.
Vec3 pointAtCoordinate(const Vec3 &from, double coordinate, const Vec3 &to, int axis)
{
    const double t = (coordinate - from[axis]) / (to[axis] - from[axis]);
    return lerpAt(from, t, to);
}

bool bounded(double x)
{
    return x >= 0.0 && x <= 100.0;
}

constexpr Vec3 kNone{-1.0, -1.0, -1.0};

// The plane of constant luminance y cuts the RGB cube's twelve edges; this gives the crossing on
// edge n, or kNone when that edge is not cut.
Vec3 edgeCrossing(double y, int n)
{
    const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA, b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return bounded(r) ? Vec3{r, g, b} : kNone;
    }
    if (n < 8) {
        const double b = coordA, r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return bounded(g) ? Vec3{r, g, b} : kNone;
    }
    const double r = coordA, g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return bounded(b) ? Vec3{r, g, b} : kNone;
}

// The two neighbouring corners of the constant-luminance polygon between which the target hue
// lies.
std::array<Vec3, 2> bracketingSegment(double y, double targetHue)
{
    Vec3 left = kNone, right = kNone;
    double leftHue = 0.0, rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = edgeCrossing(y, n);
        if (mid[0] < 0)
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || inCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (inCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// The most chromatic in-gamut colour of luminance y and the target hue: narrows the bracketing
// segment by bisecting over the critical planes, axis by axis.
Vec3 gamutBoundaryColor(double y, double targetHue)
{
    auto [left, right] = bracketingSegment(y, targetHue);
    double leftHue = hueOf(left);
    const auto &planes = space().criticalPlanes;
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int lPlane, rPlane;
        if (left[axis] < right[axis]) {
            lPlane = static_cast<int>(std::floor(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::ceil(trueDelinearized(right[axis]) - 0.5));
        } else {
            lPlane = static_cast<int>(std::ceil(trueDelinearized(left[axis]) - 0.5));
            rPlane = static_cast<int>(std::floor(trueDelinearized(right[axis]) - 0.5));
        }
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1)
                break;
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = pointAtCoordinate(left, planes[mPlane], right, axis);
            const double midHue = hueOf(mid);
            if (inCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return lerpAt(left, 0.5, right);
}

// Newton's method on CAM16 lightness J until the luminance matches y. Returns false when the
// colour with this hue and chroma falls outside the sRGB gamut.
bool solveByJ(double hueRadians, double chroma, double y, QRgb *out)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    double j = std::sqrt(y) * 11.0;
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int iteration = 0; iteration < 5; ++iteration) {
        const double jNormalized = j / 100.0;
        const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma
            = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
            inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = multiply(space().linrgbFromScaled, scaled);
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return false;
        const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1]
            + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return false;
        if (iteration == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return false;
            *out = argbFromLinrgb(linrgb);
            return true;
        }
        // Luminance grows roughly with the square of J.
        j = j - (fnj - y) * j / (2.0 * fnj);
    }
    return false;
}

} // namespace

QRgb solveHct(double hueDegrees, double chroma, double lstar)
{
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return argbFromLstar(lstar);
    const double hueRadians = sanitizeDegrees(hueDegrees) / 180.0 * kPi;
    const double y = yFromLstar(lstar);
    QRgb exact = 0;
    if (solveByJ(hueRadians, chroma, y, &exact) && exact != 0)
        return exact;
    return argbFromLinrgb(gamutBoundaryColor(y, hueRadians));
}

} // namespace lykoro::color
