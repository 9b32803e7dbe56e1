/*
 * Resolves the final tone of each role. resolvedTone looks up the role's DynamicColor recipe and
 * takes one of two paths. Roles in a tone-delta pair go through pairTone, which places both
 * partners and returns this role's tone. All other roles go through singleTone, which enforces
 * contrast against one or two background roles. Background tones come from recursive resolvedTone
 * calls, so resolution walks the chain of backgrounds; foregroundTone picks which side of a
 * background to move to, and resolvedArgb turns the tone into a colour through the role's palette.
 */
#include "dynamic_color.h"

#include "color_math.h"
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace lykoro::color {

double ContrastCurve::get(double contrastLevel) const
{
    if (contrastLevel <= -1.0)
        return low;
    if (contrastLevel < 0.0)
        return lerp(low, normal, contrastLevel + 1.0);
    if (contrastLevel < 0.5)
        return lerp(normal, medium, contrastLevel / 0.5);
    if (contrastLevel < 1.0)
        return lerp(medium, high, (contrastLevel - 0.5) / 0.5);
    return high;
}

bool tonePrefersLightForeground(double tone)
{
    // Rounds first, so 59.6 counts as 60 and prefers a dark foreground, while 59.4 prefers a light
    // one.
    return std::round(tone) < 60.0;
}

double foregroundTone(double backgroundTone, double ratio)
{
    // Both candidates are always computed; where a ratio is unreachable they fall back to 100 or
    // 0, and the ratios actually achieved decide between them.
    const double lighterTone = contrast::lighterUnsafe(backgroundTone, ratio);
    const double darkerTone = contrast::darkerUnsafe(backgroundTone, ratio);
    const double lighterRatio = contrast::ratioOfTones(lighterTone, backgroundTone);
    const double darkerRatio = contrast::ratioOfTones(darkerTone, backgroundTone);
    if (tonePrefersLightForeground(backgroundTone)) {
        // On a dark background the lighter candidate wins in three cases: it meets the ratio, it
        // is at least as good as the darker one, or neither meets the ratio and they differ by
        // less than 0.1.
        const bool negligibleDifference = std::abs(lighterRatio - darkerRatio) < 0.1
            && lighterRatio < ratio && darkerRatio < ratio;
        return (lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference)
            ? lighterTone
            : darkerTone;
    }
    // On a light background the darker candidate is kept unless it both fails the ratio and falls
    // short of the lighter one.
    return (darkerRatio >= ratio || darkerRatio >= lighterRatio) ? darkerTone : lighterTone;
}

namespace {

double pairTone(const DynamicColor &color, const DynamicScheme &scheme)
{
    const ToneDeltaPair pair = color.toneDeltaPair(scheme);
    // Below standard contrast, both tones are later recomputed from the background, ignoring the
    // nominal tones.
    const bool decreasingContrast = scheme.contrastLevel < 0.0;
    const double bgTone = resolvedTone(color.background(scheme), scheme);

    // 'nearer' makes roleA the nearer role. With 'lighter', roleA counts as nearer only in light
    // schemes, and with 'darker' only in dark schemes. With 'farther', roleB is always the nearer
    // role.
    const bool aIsNearer = pair.polarity == TonePolarity::nearer
        || (pair.polarity == TonePolarity::lighter && !scheme.isDark)
        || (pair.polarity == TonePolarity::darker && scheme.isDark);
    const DynamicColor &nearer = dynamicColor(aIsNearer ? pair.roleA : pair.roleB);
    const DynamicColor &farther = dynamicColor(aIsNearer ? pair.roleB : pair.roleA);
    const bool amNearer = color.role == nearer.role;
    // The farther tone must lie at least delta beyond the nearer one in this direction: higher
    // tones in dark schemes, lower tones in light ones.
    const double expansionDir = scheme.isDark ? 1.0 : -1.0;
    const double delta = pair.delta;

    const double nContrast = nearer.contrastCurve.get(scheme.contrastLevel);
    const double fContrast = farther.contrastCurve.get(scheme.contrastLevel);

    // Keep a nominal tone that is already good enough.
    const double nInitial = nearer.tone(scheme);
    double nTone = contrast::ratioOfTones(bgTone, nInitial) >= nContrast
        ? nInitial
        : foregroundTone(bgTone, nContrast);
    const double fInitial = farther.tone(scheme);
    double fTone = contrast::ratioOfTones(bgTone, fInitial) >= fContrast
        ? fInitial
        : foregroundTone(bgTone, fContrast);

    if (decreasingContrast) {
        nTone = foregroundTone(bgTone, nContrast);
        fTone = foregroundTone(bgTone, fContrast);
    }

    // Example, light scheme: nTone 40, fTone 35, delta 10 gives (35 - 40) * -1 = 5 < 10, so fTone
    // becomes 30. If clamping at 0 had stopped fTone short, nTone would be pulled back to fTone +
    // delta.
    if ((fTone - nTone) * expansionDir < delta) {
        // Push the farther one out; if it hits the end of the range, pull the nearer one in.
        fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
        if ((fTone - nTone) * expansionDir < delta)
            nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
    }

    // Tones 50..59 are hard to read against both light and dark content: move out of them.
    auto moveBothOut = [&] {
        // In dark schemes both tones go up: the nearer one to 60 and the farther one to at least
        // 60 + delta. In light schemes the nearer tone goes to 49 and the farther one to at most
        // 49 - delta.
        if (expansionDir > 0) {
            nTone = 60.0;
            fTone = std::max(fTone, nTone + delta * expansionDir);
        } else {
            nTone = 49.0;
            fTone = std::min(fTone, nTone + delta * expansionDir);
        }
    };
    if (50.0 <= nTone && nTone < 60.0) {
        moveBothOut();
    } else if (50.0 <= fTone && fTone < 60.0) {
        // Only the farther tone is in the band, so it moves alone unless the pair must stay
        // together.
        if (pair.stayTogether)
            moveBothOut();
        else
            fTone = expansionDir > 0 ? 60.0 : 49.0;
    }
    // Both tones are computed on every call, so each partner's resolution repeats the same work
    // and returns its own half.
    return amNearer ? nTone : fTone;
}

double singleTone(const DynamicColor &color, const DynamicScheme &scheme)
{
    double answer = color.tone(scheme);
    // Without a background, the nominal tone is final.
    if (!color.background)
        return answer;

    const double bgTone = resolvedTone(color.background(scheme), scheme);
    const double desiredRatio = color.contrastCurve.get(scheme.contrastLevel);
    if (contrast::ratioOfTones(bgTone, answer) < desiredRatio)
        answer = foregroundTone(bgTone, desiredRatio);
    // Below standard contrast the answer is always replaced by the foreground tone, even when the
    // nominal tone already passed.
    if (scheme.contrastLevel < 0.0)
        answer = foregroundTone(bgTone, desiredRatio);

    // A background role in the 50..59 band moves to 49 if 49 still contrasts enough with its own
    // background, and to 60 otherwise.
    if (color.isBackground && 50.0 <= answer && answer < 60.0)
        answer = contrast::ratioOfTones(49.0, bgTone) >= desiredRatio ? 49.0 : 60.0;

    if (!color.secondBackground)
        return answer;

    // Two backgrounds: the answer must contrast with both.
    const double bgTone1 = bgTone;
    const double bgTone2 = resolvedTone(color.secondBackground(scheme), scheme);
    const double upper = std::max(bgTone1, bgTone2);
    const double lower = std::min(bgTone1, bgTone2);
    // If the answer already contrasts with both backgrounds it is kept. Otherwise the candidates
    // are the tone above the upper background and the tone below the lower one.
    if (contrast::ratioOfTones(upper, answer) >= desiredRatio
        && contrast::ratioOfTones(lower, answer) >= desiredRatio)
        return answer;

    const double lightOption = contrast::lighter(upper, desiredRatio);
    const double darkOption = contrast::darker(lower, desiredRatio);
    const int available = (lightOption != -1.0 ? 1 : 0) + (darkOption != -1.0 ? 1 : 0);
    // If either background prefers a light foreground, the light option is taken, or 100 when it
    // does not exist.
    if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2))
        return lightOption < 0 ? 100.0 : lightOption;
    // Otherwise a single existing option is used. With both options or neither, the result is the
    // dark option, or 0 when it does not exist.
    if (available == 1)
        return lightOption != -1.0 ? lightOption : darkOption;
    return darkOption < 0 ? 0.0 : darkOption;
}

} // namespace

double resolvedTone(Role role, const DynamicScheme &scheme)
{
    const DynamicColor &color = dynamicColor(role);
    // A non-null toneDeltaPair pointer selects the pair path over singleTone.
    if (color.toneDeltaPair)
        return pairTone(color, scheme);
    return singleTone(color, scheme);
}

QRgb resolvedArgb(Role role, const DynamicScheme &scheme)
{
    const DynamicColor &color = dynamicColor(role);
    // The resolved tone is turned into a colour by the role's own palette.
    return color.palette(scheme).tone(resolvedTone(role, scheme));
}

} // namespace lykoro::color
