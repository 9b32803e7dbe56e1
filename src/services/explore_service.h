#pragma once

#include "format/place_search.h"
#include "models/explore_place.h"
#include "outside_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkReply;

namespace lykoro {

class OutsideNetwork;
class TimeSource;

// Where the place finder's public services are: base addresses, each without the service's
// own path (/search, /api/, /api/interpreter), and the web map that shows a found place.
struct ExploreEndpoints {
    QUrl nominatim;
    QUrl photon;
    QUrl overpass;
    QUrl webMap;
};

// Finds interesting places around a point: geocodes a typed place (Nominatim, then Photon) and
// asks the Overpass API for named sights, historic sites, natural features and parks within a
// radius, nearest first. Keeps and caches nothing; every call asks afresh. Never fails: a
// failure is no point or an empty list, like a search that found nothing.
class ExploreService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 geocodeLimitMs = 12000;
    static constexpr qint64 searchLimitMs = 30000;

    // A null time source means the steady clock.
    ExploreService(OutsideNetwork &network, ExploreEndpoints endpoints,
        std::shared_ptr<TimeSource> time = {}, QObject *parent = nullptr);
    ~ExploreService() override;

    // The point a query (non-empty, trimmed) names: Nominatim's first hit, else Photon's.
    QCoro::Task<std::optional<GeoPoint>> geocode(QString query);
    // Named places within radius metres of (lat, lon): at most 40, nearest first.
    QCoro::Task<QList<ExplorePlace>> findPlaces(int radius, double lat, double lon);

    QCoro::Task<std::optional<GeoPoint>> _nominatim(QString query);
    QCoro::Task<std::optional<GeoPoint>> _photon(QString query);

    static double _haversine(double lat1, double lon1, double lat2, double lon2)
    {
        return haversineMetres(lat1, lon1, lat2, lon2);
    }
    static QString _category(const PlaceTags &tags) { return placeCategory(tags); }
    static std::optional<QString> _address(const PlaceTags &tags) { return placeAddress(tags); }

    // The request addresses, for a query and for the place search.
    QUrl nominatimUrl(const QString &query) const;
    QUrl photonUrl(const QString &query) const;
    QUrl overpassUrl() const;
    // The web map's page for a place (opened in the browser, never fetched here).
    QUrl webMapUrl(double lat, double lon) const
    {
        return webMapAddress(m_endpoints.webMap, lat, lon);
    }

private:
    // The decoded body of a 200 answer within the time limit, or nothing.
    QCoro::Task<std::optional<QString>> exchange(QNetworkReply *reply, qint64 limitMs);
    QNetworkRequest requestTo(OutsideService service, const QUrl &url) const;

    OutsideNetwork &m_network;
    ExploreEndpoints m_endpoints;
    std::shared_ptr<TimeSource> m_time;
};

} // namespace lykoro
