#pragma once

#include <QString>
#include <optional>

namespace lykoro {

// Where the device is and what the place is called. The coordinates are always there (degrees,
// WGS 84); the name is missing when no label could be found for them.
struct PlaceResult {
    double lat = 0;
    double lon = 0;
    std::optional<QString> name;

    bool operator==(const PlaceResult &) const = default;
};

} // namespace lykoro
