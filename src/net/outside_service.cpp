#include "outside_service.h"

namespace lykoro {

QString serviceName(OutsideService service)
{
    switch (service) {
    case OutsideService::MapTiles:
        return QStringLiteral("tiles");
    case OutsideService::Nominatim:
        return QStringLiteral("nominatim");
    case OutsideService::Photon:
        return QStringLiteral("photon");
    case OutsideService::Overpass:
        return QStringLiteral("overpass");
    case OutsideService::QmlImages:
        return QStringLiteral("images");
    }
    return QStringLiteral("unknown");
}

ServicePolicy defaultPolicy(OutsideService service, const QString &appVersion)
{
    const QByteArray version = appVersion.isEmpty() ? QByteArrayLiteral("0") : appVersion.toUtf8();
    const QByteArray id = QByteArray(applicationId);
    // The place services are named by the one agent they have always been sent with.
    const QByteArray placesAgent = QStringLiteral("LykoroApp/1.0 (upptäckts-app)").toUtf8();
    switch (service) {
    case OutsideService::MapTiles:
        // The tile usage policy asks for at most two connections and an agent naming the map
        // component and the application.
        return {"LykoroTileMap/" + version + " (" + id + ")", 2, 0};
    case OutsideService::Nominatim:
        // Its usage policy: one request at a time, at most one a second.
        return {placesAgent, 1, 1000};
    case OutsideService::Photon:
        return {placesAgent, 2, 0};
    case OutsideService::Overpass:
        // The public instances give each address two query slots.
        return {placesAgent, 2, 0};
    case OutsideService::QmlImages:
        return {"Lykoro/" + version + " (" + id + ")", 4, 0};
    }
    return {"Lykoro/" + version + " (" + id + ")", 2, 0};
}

} // namespace lykoro
