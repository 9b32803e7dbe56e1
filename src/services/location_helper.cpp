/*
 * Finds the device's position, then names it by a reverse lookup on Nominatim. getCurrentPlace
 * runs the two steps in order: first a position attempt that gives up on a disabled service,
 * refused permission or no fix within positionLimitMs, then a lookup whose failure only leaves the
 * name empty. The position source and the time source are passed in, so the clock behind both
 * limits can be replaced.
 */
#include "location_helper.h"

#include "format/coordinate_text.h"
#include "outside_network.h"
#include "outside_text.h"
#include "position_source.h"
#include "reverse_label.h"
#include "time_source.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QScopeGuard>
#include <QUrlQuery>

namespace lykoro {

LocationHelper::LocationHelper(OutsideNetwork &network, QUrl nominatimBase,
    std::unique_ptr<PositionSource> positions, std::shared_ptr<TimeSource> time, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_nominatimBase(std::move(nominatimBase))
    , m_positions(std::move(positions))
    , m_time(time ? std::move(time) : std::make_shared<SteadyTimeSource>())
{
}

LocationHelper::~LocationHelper() = default;

QCoro::Task<std::optional<PlaceResult>> LocationHelper::getCurrentPlace()
{
    const std::optional<QGeoCoordinate> position = co_await _tryGetPosition();
    if (!position)
        co_return std::nullopt;
    const double lat = position->latitude();
    const double lon = position->longitude();
    std::optional<QString> name = co_await _reverseGeocode(lat, lon);
    co_return PlaceResult{lat, lon, std::move(name)};
}

QCoro::Task<std::optional<QGeoCoordinate>> LocationHelper::_tryGetPosition()
{
    if (!m_positions || !co_await m_positions->isServiceEnabled())
        co_return std::nullopt;
    LocationPermission permission = co_await m_positions->checkPermission();
    // Only a plain Denied is asked again; DeniedForever is never re-requested, and any other
    // answer goes on to the position request.
    if (permission == LocationPermission::Denied)
        permission = co_await m_positions->requestPermission();
    if (permission == LocationPermission::Denied || permission == LocationPermission::DeniedForever)
        co_return std::nullopt;

    const std::unique_ptr<PositionRequest> request = m_positions->requestPosition();
    if (!request)
        co_return std::nullopt;
    if (!request->isFinished()) {
        PositionRequest *raw = request.get();
        // Ending the request with no coordinate after positionLimitMs wakes the wait below, so a
        // missing fix gives nothing instead of waiting forever; a request that finished at once is
        // not waited on.
        m_time->callAfter(positionLimitMs, raw, [raw] { raw->finish(std::nullopt); });
        co_await qCoro(raw, &PositionRequest::finished);
    }
    co_return request->coordinate();
}

QUrl LocationHelper::reverseUrl(double lat, double lon) const
{
    const QString latText = coordinateText(lat);
    const QString lonText = coordinateText(lon);
    // A coordinate that gives empty text yields an empty address, which _reverseGeocode treats as
    // no name without sending anything.
    if (latText.isEmpty() || lonText.isEmpty())
        return {};
    QUrl url = m_nominatimBase;
    // The path is appended, so a base with its own path keeps it, for example /nominatim becomes
    // /nominatim/reverse.
    url.setPath(url.path() + QStringLiteral("/reverse"));
    url.setQuery(QStringLiteral("format=jsonv2&lat=%1&lon=%2&zoom=14&accept-language=sv")
                     .arg(latText, lonText));
    return url;
}

QCoro::Task<std::optional<QString>> LocationHelper::_reverseGeocode(double lat, double lon)
{
    const QUrl url = reverseUrl(lat, lon);
    if (!url.isValid() || url.isEmpty())
        co_return std::nullopt;
    QNetworkRequest request(url);
    // The one header this request carries. Its answers are never kept, so no cached answer
    // can stand in and no revalidation header is added ("always network" would add two).
    request.setRawHeader("User-Agent", QStringLiteral("LykoroApp/1.0 (upptäckts-app)").toUtf8());
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    const std::optional<QString> text = co_await outsideText(
        m_network.get(OutsideService::Nominatim, request), *m_time, reverseLimitMs);
    if (!text)
        co_return std::nullopt;
    co_return reverseLabel(*text);
}

} // namespace lykoro
