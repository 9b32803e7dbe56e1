#pragma once

namespace lykoro::color {

// WCAG-style contrast ratios (1..21) between tones (L*), and the tones that reach a ratio.
namespace contrast {

double ratioOfYs(double y1, double y2);
double ratioOfTones(double toneA, double toneB);
// The lightest/darkest tone reaching `ratio` against `tone`, or -1 when none exists.
double lighter(double tone, double ratio);
double darker(double tone, double ratio);
// As above, but 100 (or 0) when the ratio cannot be reached.
double lighterUnsafe(double tone, double ratio);
double darkerUnsafe(double tone, double ratio);

} // namespace contrast

} // namespace lykoro::color
