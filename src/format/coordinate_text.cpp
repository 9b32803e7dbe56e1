#include "coordinate_text.h"

#include <charconv>
#include <cmath>

namespace lykoro {

QString coordinateText(double value)
{
    if (!std::isfinite(value))
        return {};
    // Fixed notation with no precision given is the shortest text that reads back exactly.
    // A double in fixed notation needs at most about 330 characters.
    char buffer[400];
    const auto [end, error]
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        return {};
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace lykoro
