#pragma once

#include <QString>
#include <optional>

namespace lykoro {

// A point that a typed place name was found at (degrees, WGS 84), with a readable name of what
// the answering service found, when it gave one.
struct GeoPoint {
    double lat = 0;
    double lon = 0;
    std::optional<QString> label;

    bool operator==(const GeoPoint &) const = default;
};

// One named place found around a search point.
struct ExplorePlace {
    QString name; // never empty
    QString category; // Swedish label, e.g. "Historiskt: ruins"
    double lat = 0;
    double lon = 0;
    double distance = 0; // great-circle distance from the search point, in metres
    std::optional<QString> address;

    bool operator==(const ExplorePlace &) const = default;
};

} // namespace lykoro
