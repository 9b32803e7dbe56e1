/*
 * Turns a DynamicScheme into a ColorScheme by resolving each role's colour in turn; tonalSpot is a
 * shortcut that starts from a seed colour.
 */
#include "color_scheme.h"

#include "dynamic_color.h"

namespace lykoro::color {

ColorScheme ColorScheme::fromDynamic(const DynamicScheme &scheme)
{
    ColorScheme out;
    out.m_dark = scheme.isDark;
    for (Role role : allRoles())
        out.set(role, resolvedArgb(role, scheme));
    return out;
}

ColorScheme ColorScheme::tonalSpot(QRgb seed, bool isDark)
{
    return fromDynamic(DynamicScheme::tonalSpot(seed, isDark));
}

} // namespace lykoro::color
