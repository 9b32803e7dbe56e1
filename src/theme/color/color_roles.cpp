/*
 * Maps Role values to their lower-camel-case names and back through one table, kNames, indexed by
 * the enum's integer value. On first use, allRoles builds an array listing every role in enum
 * order, which callers iterate to visit each role. roleFromName scans the same table linearly.
 */
#include "color_roles.h"

namespace lykoro::color {

namespace {

// Entry i must name the Role whose value is i, because both roleName and roleFromName rely on that
// position. A new role's name therefore goes at the same position as its enumerator, and a list
// longer than kRoleCount does not compile.
constexpr std::array<const char *, kRoleCount> kNames{
    "primary",
    "onPrimary",
    "primaryContainer",
    "onPrimaryContainer",
    "secondary",
    "onSecondary",
    "secondaryContainer",
    "onSecondaryContainer",
    "tertiary",
    "onTertiary",
    "tertiaryContainer",
    "onTertiaryContainer",
    "error",
    "onError",
    "errorContainer",
    "onErrorContainer",
    "background",
    "onBackground",
    "surface",
    "onSurface",
    "surfaceVariant",
    "onSurfaceVariant",
    "surfaceDim",
    "surfaceBright",
    "surfaceContainerLowest",
    "surfaceContainerLow",
    "surfaceContainer",
    "surfaceContainerHigh",
    "surfaceContainerHighest",
    "outline",
    "outlineVariant",
    "shadow",
    "scrim",
    "inverseSurface",
    "inverseOnSurface",
    "inversePrimary",
    "surfaceTint",
    "primaryFixed",
    "primaryFixedDim",
    "onPrimaryFixed",
    "onPrimaryFixedVariant",
    "secondaryFixed",
    "secondaryFixedDim",
    "onSecondaryFixed",
    "onSecondaryFixedVariant",
    "tertiaryFixed",
    "tertiaryFixedDim",
    "onTertiaryFixed",
    "onTertiaryFixedVariant",
};

} // namespace

const std::array<Role, kRoleCount> &allRoles()
{
    // Filled once by an immediately invoked lambda; roles[i] is simply Role(i).
    static const std::array<Role, kRoleCount> roles = [] {
        std::array<Role, kRoleCount> out{};
        for (int i = 0; i < kRoleCount; ++i)
            out[i] = static_cast<Role>(i);
        return out;
    }();
    return roles;
}

QString roleName(Role role)
{
    return QString::fromLatin1(kNames[static_cast<int>(role)]);
}

std::optional<Role> roleFromName(QStringView name)
{
    for (int i = 0; i < kRoleCount; ++i) {
        // The match is exact and case-sensitive; an unknown name falls through to nullopt.
        if (name == QLatin1String(kNames[i]))
            return static_cast<Role>(i);
    }
    return std::nullopt;
}

} // namespace lykoro::color
