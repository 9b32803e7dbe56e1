#include "color_math.h"

#include <algorithm>
#include <cmath>

namespace lykoro::color {

namespace {

// CIELAB's split point between the cube-root segment and the straight segment near black; kKappa
// sets the slope of that straight segment.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// Forward CIELAB f: the cube root above kEpsilon, the linear segment below it, and the two
// branches meet at the threshold.
double labF(double t)
{
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

// Inverse of labF: above the threshold, cubing recovers t; otherwise the linear segment is solved
// for t.
double labInvF(double ft)
{
    const double cube = ft * ft * ft;
    return cube > kEpsilon ? cube : (116.0 * ft - 16.0) / kKappa;
}

} // namespace

// One dot product of a matrix row with v per output component.
Vec3 multiply(const Mat3 &m, const Vec3 &v)
{
    Vec3 out{};
    for (int row = 0; row < 3; ++row)
        out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
    return out;
}

Mat3 multiply(const Mat3 &a, const Mat3 &b)
{
    Mat3 out{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            out[row][col] = a[row][0] * b[0][col] + a[row][1] * b[1][col] + a[row][2] * b[2][col];
    return out;
}

Mat3 inverse(const Mat3 &m)
{
    // Adjugate over determinant; the matrices here are well conditioned colour transforms.
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double cofA = e * i - f * h;
    const double cofB = -(d * i - f * g);
    const double cofC = d * h - e * g;
    const double det = a * cofA + b * cofB + c * cofC;
    Mat3 out{};
    // Each result row holds a column of cofactors divided by det, so out is the transposed
    // cofactor matrix over det.
    out[0] = {cofA / det, -(b * i - c * h) / det, (b * f - c * e) / det};
    out[1] = {cofB / det, (a * i - c * g) / det, -(a * f - c * d) / det};
    out[2] = {cofC / det, -(a * h - b * g) / det, (a * e - b * d) / det};
    return out;
}

const Mat3 &xyzFromSrgb()
{
    // Built once on first call and returned by reference, so every caller shares the same
    // instance.
    static const Mat3 m{{
        {0.41233895, 0.35762064, 0.18051042},
        {0.2126, 0.7152, 0.0722},
        {0.01932141, 0.11916382, 0.95034478},
    }};
    return m;
}

const Mat3 &srgbFromXyz()
{
    static const Mat3 m{{
        {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
        {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
        {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
    }};
    return m;
}

const Vec3 &whitePointD65()
{
    // D65 white on the same 0..100 scale as XYZ, with Y = 100.
    static const Vec3 white{95.047, 100.0, 108.883};
    return white;
}

double linearized(int channel)
{
    // sRGB decoding, with codes at or below the threshold on the linear segment. Example: 255
    // gives pow(1, 2.4) * 100 = 100, and 0 gives 0.
    const double normalized = channel / 255.0;
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear)
{
    const double normalized = linear / 100.0;
    // Inverse curve; out-of-range input is handled by the clamp after rounding. Example: 120
    // encodes to about 276, which becomes 255; negative values become 0.
    const double encoded = normalized <= 0.0031308
        ? normalized * 12.92
        : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::round(encoded * 255.0)), 0, 255);
}

QRgb argbFromRgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

QRgb argbFromLinrgb(const Vec3 &linrgb)
{
    return qRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 linrgbFromArgb(QRgb argb)
{
    // Alpha is ignored; only the three colour channels are linearized.
    return {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
}

Vec3 xyzFromArgb(QRgb argb)
{
    return multiply(xyzFromSrgb(), linrgbFromArgb(argb));
}

QRgb argbFromXyz(const Vec3 &xyz)
{
    return argbFromLinrgb(multiply(srgbFromXyz(), xyz));
}

// (L* + 16) / 116 is the f value, which is inverted and scaled to 0..100. Example: L* 50 gives f ≈
// 0.5690, cubed ≈ 0.1842, so Y ≈ 18.42.
double yFromLstar(double lstar)
{
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    // Example: Y 100 gives f = 1 and L* 100; Y 0 takes the linear branch, so f = 16/116 and L* =
    // 0.
    return labF(y / 100.0) * 116.0 - 16.0;
}

double lstarFromArgb(QRgb argb)
{
    // Only Y, the middle XYZ component, decides L*.
    return lstarFromY(xyzFromArgb(argb)[1]);
}

QRgb argbFromLstar(double lstar)
{
    // The L* becomes a neutral grey whose three channels all encode the same luminance.
    const int grey = delinearized(yFromLstar(lstar));
    return qRgb(grey, grey, grey);
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its argument, so negative results are shifted up once. Example: -30
    // stays -30 and then becomes 330; 725 gives 5.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees += 360.0;
    return degrees;
}

double differenceDegrees(double a, double b)
{
    // Shorter angular distance, 0..180, for inputs on 0..360. Example: a = 10 and b = 350 give 180
    // - |340 - 180| = 20.
    return 180.0 - std::abs(std::abs(a - b) - 180.0);
}

double signum(double x)
{
    // Zero maps to 0 rather than to a sign.
    return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0);
}

double lerp(double start, double stop, double amount)
{
    // Amount 0 gives start and 1 gives stop; amounts outside 0..1 extrapolate.
    return (1.0 - amount) * start + amount * stop;
}

} // namespace lykoro::color
