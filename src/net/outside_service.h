#pragma once

#include <QByteArray>
#include <QString>

namespace lykoro {

// The outside services this application talks to (everything that is not its own backend).
enum class OutsideService { MapTiles, Nominatim, Photon, Overpass, QmlImages };

// How requests to one service are made: the User-Agent they carry, how many may be in flight
// to one host at once, and the least time between the starts of two requests.
struct ServicePolicy {
    QByteArray userAgent;
    int maxPerHost = 2;
    qint64 minStartIntervalMs = 0;
};

// The application id that names us to the tile service.
inline constexpr char applicationId[] = "com.oret.lykoro";

// A short stable name for logs and queue keys ("tiles", "nominatim", ...).
QString serviceName(OutsideService service);

// The policy table: every service's User-Agent and limits, in one place. The tile and image
// agents carry the given application version.
ServicePolicy defaultPolicy(OutsideService service, const QString &appVersion);

} // namespace lykoro
