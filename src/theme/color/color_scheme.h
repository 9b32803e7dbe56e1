#pragma once

#include "color_roles.h"
#include "dynamic_scheme.h"

#include <QColor>
#include <QRgb>
#include <array>

namespace lykoro::color {

// A finished colour scheme: one opaque colour per role and the brightness it is made for.
// Roles can be replaced one by one after generation.
class ColorScheme {
public:
    ColorScheme() = default;
    static ColorScheme fromDynamic(const DynamicScheme &scheme);
    // The tonal-spot scheme of a seed colour at standard contrast.
    static ColorScheme tonalSpot(QRgb seed, bool isDark);

    bool isDark() const { return m_dark; }
    QRgb argb(Role role) const { return m_colors[static_cast<int>(role)]; }
    QColor color(Role role) const { return QColor::fromRgb(argb(role)); }
    void set(Role role, QRgb argb) { m_colors[static_cast<int>(role)] = argb | 0xFF000000u; }

    bool operator==(const ColorScheme &) const = default;

private:
    bool m_dark = false;
    std::array<QRgb, kRoleCount> m_colors{};
};

} // namespace lykoro::color
