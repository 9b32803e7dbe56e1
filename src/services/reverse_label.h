#pragma once

#include <QString>
#include <optional>

namespace lykoro {

// The label in a Nominatim reverse answer (already parsed as JSON text): "{place}, {region}",
// the place alone, else the display name; nothing when none applies or the shape is wrong.
std::optional<QString> reverseLabel(const QString &answerText);

} // namespace lykoro
