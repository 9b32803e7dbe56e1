#pragma once

#include "color_roles.h"
#include "dynamic_scheme.h"

#include <QRgb>

namespace lykoro::color {

// Minimum contrast ratios of a role against its background at the contrast levels -1, 0, 0.5
// and 1; levels in between are interpolated.
struct ContrastCurve {
    double low = 1.0;
    double normal = 1.0;
    double medium = 1.0;
    double high = 1.0;
    double get(double contrastLevel) const;
};

enum class TonePolarity { darker, lighter, nearer, farther };

// Two roles whose tones must stay at least `delta` apart; `polarity` says which of them sits
// nearer to the background (roleA when "nearer"). With `stayTogether` both leave the awkward
// 50..59 tone band together.
struct ToneDeltaPair {
    Role roleA;
    Role roleB;
    double delta;
    TonePolarity polarity;
    bool stayTogether;
};

// The recipe of one role: a palette, a nominal tone, and the constraints that may move the tone
// (contrast against one or two backgrounds, distance from a partner role).
struct DynamicColor {
    Role role = Role::primary;
    const TonalPalette &(*palette)(const DynamicScheme &) = nullptr;
    double (*tone)(const DynamicScheme &) = nullptr;
    bool isBackground = false;
    Role (*background)(const DynamicScheme &) = nullptr;
    Role (*secondBackground)(const DynamicScheme &) = nullptr;
    ContrastCurve contrastCurve;
    ToneDeltaPair (*toneDeltaPair)(const DynamicScheme &) = nullptr;
};

// The recipe of a role (tonal-spot scheme).
const DynamicColor &dynamicColor(Role role);

// The tone a role finally takes in a scheme, after every constraint.
double resolvedTone(Role role, const DynamicScheme &scheme);
QRgb resolvedArgb(Role role, const DynamicScheme &scheme);

// A tone that reaches `ratio` against `backgroundTone`, preferring the lighter side on dark
// backgrounds.
double foregroundTone(double backgroundTone, double ratio);
bool tonePrefersLightForeground(double tone);

} // namespace lykoro::color
