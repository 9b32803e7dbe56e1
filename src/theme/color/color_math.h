#pragma once

#include <QRgb>
#include <array>

// Colour-space helpers shared by the dynamic colour generator: sRGB transfer curves, CIE XYZ and
// L* (CIELAB lightness), all with the D65 white point. Linear RGB and XYZ use the 0..100 scale.
namespace lykoro::color {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 multiply(const Mat3 &m, const Vec3 &v);
Mat3 multiply(const Mat3 &a, const Mat3 &b);
Mat3 inverse(const Mat3 &m);

// sRGB to XYZ (D65) and its inverse.
const Mat3 &xyzFromSrgb();
const Mat3 &srgbFromXyz();
const Vec3 &whitePointD65();

// One 8-bit sRGB channel to linear light on 0..100, and back (rounded and clamped to 0..255).
double linearized(int channel);
int delinearized(double linear);

QRgb argbFromRgb(int r, int g, int b);
QRgb argbFromLinrgb(const Vec3 &linrgb);
Vec3 linrgbFromArgb(QRgb argb);
Vec3 xyzFromArgb(QRgb argb);
QRgb argbFromXyz(const Vec3 &xyz);

// L* is perceptual lightness 0..100; Y is relative luminance 0..100.
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(QRgb argb);
QRgb argbFromLstar(double lstar);

double sanitizeDegrees(double degrees);
double differenceDegrees(double a, double b);
double signum(double x);
double lerp(double start, double stop, double amount);

} // namespace lykoro::color
