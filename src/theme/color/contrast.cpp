/*
 * Computes contrast ratios from luminance Y in the WCAG form (lighter + 5) / (darker + 5). It also
 * inverts that formula to find the tone that reaches a given ratio on either side of another tone.
 * lighter and darker return -1 when the target is out of reach, and their Unsafe variants replace
 * -1 with the extreme tone.
 */
#include "contrast.h"

#include "color_math.h"

#include <algorithm>
#include <cmath>

namespace lykoro::color::contrast {

namespace {
// Accepted shortfall of a reached ratio: L* to Y conversions lose a little precision.
constexpr double kTolerance = 0.04;
// Returned tones are pushed this far past the exact answer so rounding cannot undercut it.
constexpr double kMargin = 0.4;
} // namespace

double ratioOfYs(double y1, double y2)
{
    const double light = std::max(y1, y2);
    const double dark = std::min(y1, y2);
    // Argument order does not matter. Example: Y 100 and Y 0 give 105 / 5 = 21, the maximum; equal
    // Ys give 1.
    return (light + 5.0) / (dark + 5.0);
}

double ratioOfTones(double toneA, double toneB)
{
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

double lighter(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    // Solves (lightY + 5) / (darkY + 5) = ratio for lightY. Example: tone 50 has Y ≈ 18.42, and
    // ratio 4.5 needs lightY ≈ 100.4. That maps to L* ≈ 100.15, which becomes 100.55 after the
    // margin and is rejected with -1.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > kTolerance)
        return -1.0;
    // Adding the margin moves the result further from the input tone, so contrast can only rise.
    const double result = lstarFromY(lightY) + kMargin;
    return (result < 0.0 || result > 100.0) ? -1.0 : result;
}

double darker(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    // The same equation solved for the darker luminance. A negative darkY takes the linear branch
    // to an L* below 0, which is rejected below.
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > kTolerance)
        return -1.0;
    const double result = lstarFromY(darkY) - kMargin;
    return (result < 0.0 || result > 100.0) ? -1.0 : result;
}

double lighterUnsafe(double tone, double ratio)
{
    const double safe = lighter(tone, ratio);
    // Falls back to white when no lighter tone qualifies, the best that side can offer.
    return safe < 0.0 ? 100.0 : safe;
}

double darkerUnsafe(double tone, double ratio)
{
    const double safe = darker(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

} // namespace lykoro::color::contrast
