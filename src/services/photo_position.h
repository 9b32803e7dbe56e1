#pragma once

#include <QByteArray>
#include <optional>

namespace lykoro {

// Where a photo was taken, in degrees (WGS 84), as its camera stored it.
struct PhotoPosition {
    double lat = 0;
    double lon = 0;

    bool operator==(const PhotoPosition &) const = default;
};

// The GPS position in a photo's Exif data, or nothing when it has none, or one that cannot be
// trusted: missing parts, a zero denominator, a reference other than N/S or E/W, a value out of
// range, a receiver that reported no fix, or exactly 0,0 (what some cameras write for no fix).
// Any bytes are safe to pass: damaged or foreign data gives nothing. Safe on any thread.
std::optional<PhotoPosition> photoPosition(const QByteArray &bytes);

} // namespace lykoro
