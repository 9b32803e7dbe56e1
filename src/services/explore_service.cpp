/*
 * Builds the addresses and requests for the place finder's three public services and runs them as
 * coroutines. geocode asks Nominatim and turns to Photon only when that yields no point.
 * findPlaces posts an Overpass query as a form field. Every request goes through requestTo for the
 * shared header and no-cache attribute. Every answer goes through exchange, which bounds the wait
 * with the shared time source. Parsing the answer text is left to the place-search helpers.
 */
#include "explore_service.h"

#include "outside_network.h"
#include "outside_text.h"
#include "time_source.h"

#include <QNetworkReply>

namespace lykoro {

namespace {

// The base address with a path of the service's added to whatever path it has.
QUrl below(const QUrl &base, const QString &path)
{
    // Trailing slashes are stripped so that a base path of "/geo/" plus "/search" gives
    // "/geo/search" and not "/geo//search"; a base with no path gives just "/search".
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

QUrl withQuery(QUrl url, const QByteArray &encodedQuery)
{
    // Already percent-encoded: taken as it is.
    url.setQuery(QString::fromLatin1(encodedQuery), QUrl::StrictMode);
    return url;
}

} // namespace

// A null time source is replaced by a steady clock here, so m_time is never null when exchange
// dereferences it.
ExploreService::ExploreService(OutsideNetwork &network, ExploreEndpoints endpoints,
    std::shared_ptr<TimeSource> time, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_endpoints(std::move(endpoints))
    , m_time(time ? std::move(time) : std::make_shared<SteadyTimeSource>())
{
}

ExploreService::~ExploreService() = default;

QUrl ExploreService::nominatimUrl(const QString &query) const
{
    // The query text goes through uriComponent before joining, so the whole query is already
    // encoded as withQuery takes it; limit=1 asks for the first hit only.
    return withQuery(below(m_endpoints.nominatim, QStringLiteral("/search")),
        "format=jsonv2&limit=1&accept-language=sv&q=" + uriComponent(query));
}

QUrl ExploreService::photonUrl(const QString &query) const
{
    return withQuery(
        below(m_endpoints.photon, QStringLiteral("/api/")), "limit=1&q=" + uriComponent(query));
}

QUrl ExploreService::overpassUrl() const
{
    return below(m_endpoints.overpass, QStringLiteral("/api/interpreter"));
}

QNetworkRequest ExploreService::requestTo(OutsideService service, const QUrl &url) const
{
    QNetworkRequest request = m_network.request(service, url);
    // The one header of ours. Answers are never kept: every call asks afresh, and without a
    // kept answer no revalidation header is ever added.
    request.setRawHeader("User-Agent", QStringLiteral("LykoroApp/1.0 (upptäckts-app)").toUtf8());
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

QCoro::Task<std::optional<QString>> ExploreService::exchange(QNetworkReply *sent, qint64 limitMs)
{
    co_return co_await outsideText(sent, *m_time, limitMs);
}

QCoro::Task<std::optional<GeoPoint>> ExploreService::geocode(QString query)
{
    // A Nominatim failure, timeout or empty result falls through to Photon; Photon is never asked
    // once Nominatim has given a point.
    if (std::optional<GeoPoint> point = co_await _nominatim(query))
        co_return point;
    co_return co_await _photon(query);
}

QCoro::Task<std::optional<GeoPoint>> ExploreService::_nominatim(QString query)
{
    const QNetworkRequest request = requestTo(OutsideService::Nominatim, nominatimUrl(query));
    const std::optional<QString> text
        = co_await exchange(m_network.get(OutsideService::Nominatim, request), geocodeLimitMs);
    if (!text)
        co_return std::nullopt;
    co_return nominatimSearchPoint(*text);
}

QCoro::Task<std::optional<GeoPoint>> ExploreService::_photon(QString query)
{
    const QNetworkRequest request = requestTo(OutsideService::Photon, photonUrl(query));
    const std::optional<QString> text
        = co_await exchange(m_network.get(OutsideService::Photon, request), geocodeLimitMs);
    if (!text)
        co_return std::nullopt;
    co_return photonPoint(*text);
}

QCoro::Task<QList<ExplorePlace>> ExploreService::findPlaces(int radius, double lat, double lon)
{
    const QString query = overpassQuery(radius, lat, lon);
    // An empty query from overpassQuery sends nothing and yields an empty list, the same result a
    // failed search gives.
    if (query.isEmpty())
        co_return {};
    QNetworkRequest request = requestTo(OutsideService::Overpass, overpassUrl());
    // The Overpass query travels in a form-encoded POST body under the field "data", matching this
    // content type.
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const std::optional<QString> text = co_await exchange(
        m_network.post(OutsideService::Overpass, request, formField(QStringLiteral("data"), query)),
        searchLimitMs);
    if (!text)
        co_return {};
    // The search centre is passed on so overpassPlaces can measure each place's distance from it.
    co_return overpassPlaces(*text, lat, lon);
}

} // namespace lykoro
