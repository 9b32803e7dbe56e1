/*
 * Declares the Role enumeration of scheme colours, its count, and lookups between roles and their
 * names. The enumerators run from zero without gaps, so a Role converts directly to an index into
 * per-role arrays such as the name table and ColorScheme's colours.
 */
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace lykoro::color {

// Every colour role of a Material colour scheme, in their customary order.
enum class Role {
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    background,
    onBackground,
    surface,
    onSurface,
    surfaceVariant,
    onSurfaceVariant,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    outline,
    outlineVariant,
    shadow,
    scrim,
    inverseSurface,
    inverseOnSurface,
    inversePrimary,
    surfaceTint,
    primaryFixed,
    primaryFixedDim,
    onPrimaryFixed,
    onPrimaryFixedVariant,
    secondaryFixed,
    secondaryFixedDim,
    onSecondaryFixed,
    onSecondaryFixedVariant,
    tertiaryFixed,
    tertiaryFixedDim,
    onTertiaryFixed,
    onTertiaryFixedVariant,
};

// The count depends on onTertiaryFixedVariant being the last enumerator; a role added after it
// must become the new last term here.
inline constexpr int kRoleCount = static_cast<int>(Role::onTertiaryFixedVariant) + 1;

const std::array<Role, kRoleCount> &allRoles();
// The role's name in lower camel case, e.g. "surfaceContainerHigh".
QString roleName(Role role);
// Inverse of roleName, returning nullopt for any name that is not in the list.
std::optional<Role> roleFromName(QStringView name);

} // namespace lykoro::color
