// The recipes of the colour roles for the tonal-spot scheme: which palette, which tone in light
// and dark, and the contrast each must keep against its background.
#include "dynamic_color.h"

namespace lykoro::color {

namespace {

using S = const DynamicScheme &;

// Palette accessors are named functions rather than lambdas because every recipe stores its
// palette as a plain function pointer taking the scheme.
const TonalPalette &primaryP(S s)
{
    return s.primaryPalette;
}
const TonalPalette &secondaryP(S s)
{
    return s.secondaryPalette;
}
const TonalPalette &tertiaryP(S s)
{
    return s.tertiaryPalette;
}
const TonalPalette &neutralP(S s)
{
    return s.neutralPalette;
}
const TonalPalette &neutralVariantP(S s)
{
    return s.neutralVariantPalette;
}
const TonalPalette &errorP(S s)
{
    return s.errorPalette;
}

// The surface farthest from the content's tone: contrast against it is the hardest to reach.
Role highestSurface(S s)
{
    return s.isDark ? Role::surfaceBright : Role::surfaceDim;
}

// Each curve holds four contrast ratios, and the scheme's contrast level chooses among them
// through get. A ratio of 21 is the largest contrast possible, black against white.
constexpr ContrastCurve kText{4.5, 7.0, 11.0, 21.0};
constexpr ContrastCurve kSubtleText{3.0, 4.5, 7.0, 11.0};
constexpr ContrastCurve kAccent{3.0, 4.5, 7.0, 7.0};
// Containers need a ratio of only 1.0 at the first two levels, meaning no contrast is demanded of
// them until the contrast level is raised.
constexpr ContrastCurve kContainer{1.0, 1.0, 3.0, 4.5};

// A recipe with only a palette and a tone. It has no background and no contrast curve, so its tone
// is used as given, and every field not set here keeps the DynamicColor default.
DynamicColor plain(
    Role role, const TonalPalette &(*palette)(S), double (*tone)(S), bool isBackground = false)
{
    DynamicColor c;
    c.role = role;
    c.palette = palette;
    c.tone = tone;
    c.isBackground = isBackground;
    return c;
}

// Adds the role to contrast against, chosen per scheme through a function, and the curve of ratios
// that must be kept against it.
DynamicColor onTop(Role role, const TonalPalette &(*palette)(S), double (*tone)(S),
    Role (*background)(S), ContrastCurve curve, bool isBackground = false)
{
    DynamicColor c = plain(role, palette, tone, isBackground);
    c.background = background;
    c.contrastCurve = curve;
    return c;
}

// For accent/container pairs. The background is always highestSurface, the recipe is itself marked
// as a background for other roles, and both members of the pair carry the same ToneDeltaPair.
DynamicColor paired(Role role, const TonalPalette &(*palette)(S), double (*tone)(S),
    ContrastCurve curve, ToneDeltaPair (*pair)(S))
{
    DynamicColor c = onTop(role, palette, tone, highestSurface, curve, true);
    c.toneDeltaPair = pair;
    return c;
}

// Text on a fixed colour must read on both the dim and the plain fixed role. The dim one is the
// first background and the fixed one the second.
DynamicColor onFixed(Role role, const TonalPalette &(*palette)(S), double (*tone)(S),
    Role (*dim)(S), Role (*fixed)(S), ContrastCurve curve)
{
    DynamicColor c = onTop(role, palette, tone, dim, curve);
    c.secondBackground = fixed;
    return c;
}

// Builds one recipe per role, stored at the role's enum value. Any role that no set call reaches
// stays a value-initialised DynamicColor.
std::array<DynamicColor, kRoleCount> buildRecipes()
{
    using R = Role;
    // Value-initialised, so unset slots hold DynamicColor defaults rather than indeterminate
    // values.
    std::array<DynamicColor, kRoleCount> t{};
    // Indexed by role, so the order of the set calls below does not matter. A second set for the
    // same role would overwrite the first.
    auto set = [&t](DynamicColor c) { t[static_cast<int>(c.role)] = c; };

    // Surfaces and neutrals.
    set(plain(
        R::background, neutralP, [](S s) { return s.isDark ? 6.0 : 98.0; }, true));
    set(onTop(
        R::onBackground, neutralP, [](S s) { return s.isDark ? 90.0 : 10.0; },
        [](S) { return R::background; }, {3.0, 3.0, 4.5, 7.0}));
    set(plain(
        R::surface, neutralP, [](S s) { return s.isDark ? 6.0 : 98.0; }, true));
    set(plain(
        R::surfaceDim, neutralP,
        [](S s) {
            // In light schemes the dim surface darkens as contrast rises, from tone 87 at the
            // lower levels to 75 at the highest. In dark schemes it stays at the background tone
            // of 6.
            return s.isDark ? 6.0 : ContrastCurve{87, 87, 80, 75}.get(s.contrastLevel);
        },
        true));
    set(plain(
        R::surfaceBright, neutralP,
        [](S s) {
            // The bright surface is only lifted in dark schemes, from tone 24 up to 34 with
            // contrast. In light schemes it stays at the 98 of the background.
            return s.isDark ? ContrastCurve{24, 24, 29, 34}.get(s.contrastLevel) : 98.0;
        },
        true));
    set(plain(
        R::surfaceContainerLowest, neutralP,
        [](S s) {
            // The lowest container moves away from the dark background tone of 6, going from tone
            // 4 down to 0 as contrast rises. In light schemes it is pure white at tone 100.
            return s.isDark ? ContrastCurve{4, 4, 2, 0}.get(s.contrastLevel) : 100.0;
        },
        true));
    set(plain(
        R::surfaceContainerLow, neutralP,
        [](S s) {
            // In these four container curves, higher contrast pushes each tone farther from the
            // surface tone of 6 or 98. For example, the dark low container goes from 10 to 12 and
            // the light one from 96 to 95.
            return s.isDark ? ContrastCurve{10, 10, 11, 12}.get(s.contrastLevel)
                            : ContrastCurve{96, 96, 96, 95}.get(s.contrastLevel);
        },
        true));
    set(plain(
        R::surfaceContainer, neutralP,
        [](S s) {
            // The standard container spreads the most in dark schemes, from tone 12 to 20, and in
            // light schemes falls from 94 to 90.
            return s.isDark ? ContrastCurve{12, 12, 16, 20}.get(s.contrastLevel)
                            : ContrastCurve{94, 94, 92, 90}.get(s.contrastLevel);
        },
        true));
    set(plain(
        R::surfaceContainerHigh, neutralP,
        [](S s) {
            // The high container is 5 tones above the standard one in dark schemes at the lowest
            // level (17 against 12). In light schemes it goes from 92 to 85.
            return s.isDark ? ContrastCurve{17, 17, 21, 25}.get(s.contrastLevel)
                            : ContrastCurve{92, 92, 88, 85}.get(s.contrastLevel);
        },
        true));
    set(plain(
        R::surfaceContainerHighest, neutralP,
        [](S s) {
            // The highest container is the farthest from the surface: tone 22 to 30 in dark
            // schemes and 90 to 80 in light ones.
            return s.isDark ? ContrastCurve{22, 22, 26, 30}.get(s.contrastLevel)
                            : ContrastCurve{90, 90, 84, 80}.get(s.contrastLevel);
        },
        true));
    set(onTop(
        R::onSurface, neutralP, [](S s) { return s.isDark ? 90.0 : 10.0; }, highestSurface, kText));
    set(plain(
        R::surfaceVariant, neutralVariantP, [](S s) { return s.isDark ? 30.0 : 90.0; }, true));
    set(onTop(
        R::onSurfaceVariant, neutralVariantP, [](S s) { return s.isDark ? 80.0 : 30.0; },
        highestSurface, kSubtleText));
    set(plain(R::inverseSurface, neutralP, [](S s) { return s.isDark ? 90.0 : 20.0; }));
    set(onTop(
        R::inverseOnSurface, neutralP, [](S s) { return s.isDark ? 20.0 : 95.0; },
        [](S) { return R::inverseSurface; }, kText));
    set(onTop(R::outline, neutralVariantP, [](S s) { return s.isDark ? 60.0 : 50.0; },
        highestSurface, {1.5, 3.0, 4.5, 7.0}));
    set(onTop(R::outlineVariant, neutralVariantP, [](S s) { return s.isDark ? 30.0 : 80.0; },
        highestSurface, {1.0, 1.0, 3.0, 4.5}));
    set(plain(R::shadow, neutralP, [](S) { return 0.0; }));
    set(plain(R::scrim, neutralP, [](S) { return 0.0; }));
    set(plain(
        R::surfaceTint, primaryP, [](S s) { return s.isDark ? 80.0 : 40.0; }, true));

    // Accent groups: the accent and its container keep 10 tones apart, the container nearer
    // the surface.
    set(paired(
        R::primary, primaryP, [](S s) { return s.isDark ? 80.0 : 40.0; }, kAccent,
        [](S) {
            // The pair lists the container first, then the accent, with a 10-tone gap and nearer
            // polarity. The default tones, 40 and 90 in light or 80 and 30 in dark, are already 50
            // apart.
            return ToneDeltaPair{R::primaryContainer, R::primary, 10, TonePolarity::nearer, false};
        }));
    set(onTop(
        R::onPrimary, primaryP, [](S s) { return s.isDark ? 20.0 : 100.0; },
        [](S) { return R::primary; }, kText));
    set(paired(
        R::primaryContainer, primaryP, [](S s) { return s.isDark ? 30.0 : 90.0; }, kContainer,
        [](S) {
            // Must be identical to the pair given for primary, since both recipes describe the
            // same relationship from either side.
            return ToneDeltaPair{R::primaryContainer, R::primary, 10, TonePolarity::nearer, false};
        }));
    set(onTop(
        R::onPrimaryContainer, primaryP, [](S s) { return s.isDark ? 90.0 : 30.0; },
        [](S) { return R::primaryContainer; }, kSubtleText));
    set(onTop(
        R::inversePrimary, primaryP, [](S s) { return s.isDark ? 40.0 : 80.0; },
        [](S) { return R::inverseSurface; }, kAccent));

    set(paired(
        R::secondary, secondaryP, [](S s) { return s.isDark ? 80.0 : 40.0; }, kAccent,
        [](S) {
            // The same arrangement as primary, for the secondary palette, with the container named
            // first.
            return ToneDeltaPair{
                R::secondaryContainer, R::secondary, 10, TonePolarity::nearer, false};
        }));
    set(onTop(
        R::onSecondary, secondaryP, [](S s) { return s.isDark ? 20.0 : 100.0; },
        [](S) { return R::secondary; }, kText));
    set(paired(
        R::secondaryContainer, secondaryP, [](S s) { return s.isDark ? 30.0 : 90.0; }, kContainer,
        [](S) {
            // Kept identical to the secondary recipe's pair.
            return ToneDeltaPair{
                R::secondaryContainer, R::secondary, 10, TonePolarity::nearer, false};
        }));
    set(onTop(
        R::onSecondaryContainer, secondaryP, [](S s) { return s.isDark ? 90.0 : 30.0; },
        [](S) { return R::secondaryContainer; }, kSubtleText));

    set(paired(
        R::tertiary, tertiaryP, [](S s) { return s.isDark ? 80.0 : 40.0; }, kAccent,
        [](S) {
            // The tertiary accent pair, with the same 10-tone gap and nearer polarity as the other
            // accent groups.
            return ToneDeltaPair{
                R::tertiaryContainer, R::tertiary, 10, TonePolarity::nearer, false};
        }));
    set(onTop(
        R::onTertiary, tertiaryP, [](S s) { return s.isDark ? 20.0 : 100.0; },
        [](S) { return R::tertiary; }, kText));
    set(paired(
        R::tertiaryContainer, tertiaryP, [](S s) { return s.isDark ? 30.0 : 90.0; }, kContainer,
        [](S) {
            // Kept identical to the tertiary recipe's pair.
            return ToneDeltaPair{
                R::tertiaryContainer, R::tertiary, 10, TonePolarity::nearer, false};
        }));
    set(onTop(
        R::onTertiaryContainer, tertiaryP, [](S s) { return s.isDark ? 90.0 : 30.0; },
        [](S) { return R::tertiaryContainer; }, kSubtleText));

    set(paired(
        R::error, errorP, [](S s) { return s.isDark ? 80.0 : 40.0; }, kAccent,
        [](S) {
            // Error uses its own palette but the same tones and pairing as the accent groups: 40
            // and 90 in light, 80 and 30 in dark.
            return ToneDeltaPair{R::errorContainer, R::error, 10, TonePolarity::nearer, false};
        }));
    set(onTop(
        R::onError, errorP, [](S s) { return s.isDark ? 20.0 : 100.0; }, [](S) { return R::error; },
        kText));
    set(paired(
        R::errorContainer, errorP, [](S s) { return s.isDark ? 30.0 : 90.0; }, kContainer,
        [](S) {
            // Kept identical to the error recipe's pair.
            return ToneDeltaPair{R::errorContainer, R::error, 10, TonePolarity::nearer, false};
        }));
    set(onTop(
        R::onErrorContainer, errorP, [](S s) { return s.isDark ? 90.0 : 30.0; },
        [](S) { return R::errorContainer; }, kSubtleText));

    // Fixed roles: the same in light and dark; the dim one stays 10 tones darker.
    set(paired(
        R::primaryFixed, primaryP, [](S) { return 90.0; }, kContainer,
        [](S) {
            // Fixed pairs name the light member first and use lighter polarity, and they pass true
            // as the last argument where the accent pairs pass false. The default tones are 90 and
            // 80 in both modes.
            return ToneDeltaPair{
                R::primaryFixed, R::primaryFixedDim, 10, TonePolarity::lighter, true};
        }));
    set(paired(
        R::primaryFixedDim, primaryP, [](S) { return 80.0; }, kContainer,
        [](S) {
            // The same pair as primaryFixed, so either member resolves the pair the same way.
            return ToneDeltaPair{
                R::primaryFixed, R::primaryFixedDim, 10, TonePolarity::lighter, true};
        }));
    set(onFixed(
        R::onPrimaryFixed, primaryP, [](S) { return 10.0; }, [](S) { return R::primaryFixedDim; },
        [](S) { return R::primaryFixed; }, kText));
    set(onFixed(
        R::onPrimaryFixedVariant, primaryP, [](S) { return 30.0; },
        [](S) { return R::primaryFixedDim; }, [](S) { return R::primaryFixed; }, kSubtleText));

    set(paired(
        R::secondaryFixed, secondaryP, [](S) { return 90.0; }, kContainer,
        [](S) {
            // The secondary fixed pair, built like the primary one.
            return ToneDeltaPair{
                R::secondaryFixed, R::secondaryFixedDim, 10, TonePolarity::lighter, true};
        }));
    set(paired(
        R::secondaryFixedDim, secondaryP, [](S) { return 80.0; }, kContainer,
        [](S) {
            // Kept identical to the secondaryFixed pair.
            return ToneDeltaPair{
                R::secondaryFixed, R::secondaryFixedDim, 10, TonePolarity::lighter, true};
        }));
    set(onFixed(
        R::onSecondaryFixed, secondaryP, [](S) { return 10.0; },
        [](S) { return R::secondaryFixedDim; }, [](S) { return R::secondaryFixed; }, kText));
    set(onFixed(
        R::onSecondaryFixedVariant, secondaryP, [](S) { return 30.0; },
        [](S) { return R::secondaryFixedDim; }, [](S) { return R::secondaryFixed; }, kSubtleText));

    set(paired(
        R::tertiaryFixed, tertiaryP, [](S) { return 90.0; }, kContainer,
        [](S) {
            // The tertiary fixed pair, built like the primary one.
            return ToneDeltaPair{
                R::tertiaryFixed, R::tertiaryFixedDim, 10, TonePolarity::lighter, true};
        }));
    set(paired(
        R::tertiaryFixedDim, tertiaryP, [](S) { return 80.0; }, kContainer,
        [](S) {
            // Kept identical to the tertiaryFixed pair.
            return ToneDeltaPair{
                R::tertiaryFixed, R::tertiaryFixedDim, 10, TonePolarity::lighter, true};
        }));
    set(onFixed(
        R::onTertiaryFixed, tertiaryP, [](S) { return 10.0; },
        [](S) { return R::tertiaryFixedDim; }, [](S) { return R::tertiaryFixed; }, kText));
    set(onFixed(
        R::onTertiaryFixedVariant, tertiaryP, [](S) { return 30.0; },
        [](S) { return R::tertiaryFixedDim; }, [](S) { return R::tertiaryFixed; }, kSubtleText));
    // Returned by value into the static table of dynamicColor, which is built only once.
    return t;
}

} // namespace

// The table is built on the first call; C++ makes initialising the local static safe across
// threads. The returned reference stays valid for the whole program. The role index is not
// range-checked, so any role must be below kRoleCount.
const DynamicColor &dynamicColor(Role role)
{
    static const std::array<DynamicColor, kRoleCount> recipes = buildRecipes();
    return recipes[static_cast<int>(role)];
}

} // namespace lykoro::color
