/*
 * Serves position requests from the first available of three origins: a fixed coordinate, an NMEA
 * log replayed from a file, or Qt's default source. The default source is created lazily and
 * shared by all requests. A fixed position, an unreadable log or a missing source finishes the
 * request before requestPosition returns, so finished() has already fired and callers should check
 * isFinished().
 */
#include "position_source.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>

namespace lykoro {

void PositionRequest::finish(std::optional<QGeoCoordinate> coordinate)
{
    // Later updates or errors from the same source land here too and are ignored, so the first
    // outcome wins.
    if (m_finished)
        return;
    m_finished = true;
    // An invalid coordinate still ends the request, but as a failure with no coordinate.
    if (coordinate && coordinate->isValid())
        m_coordinate = coordinate;
    Q_EMIT finished();
}

QtPositionSource::QtPositionSource(PositionSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

QtPositionSource::~QtPositionSource() = default;

QGeoPositionInfoSource *QtPositionSource::defaultSource()
{
    // m_triedDefault keeps a platform without a source from being asked again on every call;
    // m_default then stays null.
    if (!m_triedDefault) {
        m_triedDefault = true;
        m_default = QGeoPositionInfoSource::createDefaultSource(this);
        if (m_default) {
            // The most exact fix the platform can give.
            m_default->setPreferredPositioningMethods(
                QGeoPositionInfoSource::SatellitePositioningMethods);
            connect(m_default, &QGeoPositionInfoSource::errorOccurred, this,
                [this](QGeoPositionInfoSource::Error error) {
                    // Latched: once access was refused, checkPermission answers DeniedForever even
                    // if the source's error later changes.
                    if (error == QGeoPositionInfoSource::AccessError)
                        m_accessRefused = true;
                });
        }
    }
    return m_default;
}

QCoro::Task<bool> QtPositionSource::isServiceEnabled()
{
    if (m_settings.fixedPosition || !m_settings.nmeaFile.isEmpty())
        co_return true;
    QGeoPositionInfoSource *source = defaultSource();
    co_return source && source->error() != QGeoPositionInfoSource::ClosedError;
}

QCoro::Task<LocationPermission> QtPositionSource::checkPermission()
{
    if (m_settings.fixedPosition || !m_settings.nmeaFile.isEmpty())
        co_return LocationPermission::WhileInUse;
    QGeoPositionInfoSource *source = defaultSource();
    if (m_accessRefused || (source && source->error() == QGeoPositionInfoSource::AccessError))
        co_return LocationPermission::DeniedForever;
    co_return LocationPermission::WhileInUse;
}

QCoro::Task<LocationPermission> QtPositionSource::requestPermission()
{
    // There is nothing to ask on this platform; the answer is what the check says.
    co_return co_await checkPermission();
}

std::unique_ptr<PositionRequest> QtPositionSource::requestPosition()
{
    if (m_settings.fixedPosition) {
        auto request = std::make_unique<PositionRequest>();
        request->finish(m_settings.fixedPosition);
        return request;
    }
    if (!m_settings.nmeaFile.isEmpty()) {
        // A fresh player per request, so each one reads the log from its start.
        auto *player = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
        auto *file = new QFile(m_settings.nmeaFile, player);
        // On failure the player is deleted, taking the file with it as its child, and the request
        // ends at once with nothing.
        if (!file->open(QIODevice::ReadOnly)) {
            delete player;
            auto request = std::make_unique<PositionRequest>();
            request->finish(std::nullopt);
            return request;
        }
        player->setDevice(file);
        return requestFrom(player, true);
    }
    QGeoPositionInfoSource *source = defaultSource();
    if (!source) {
        auto request = std::make_unique<PositionRequest>();
        request->finish(std::nullopt);
        return request;
    }
    return requestFrom(source, false);
}

std::unique_ptr<PositionRequest> QtPositionSource::requestFrom(
    QGeoPositionInfoSource *source, bool owned)
{
    auto request = std::make_unique<PositionRequest>();
    // Owned sources (the NMEA player) become children of the request, so deleting the request also
    // deletes the player and its file; the shared default source is left alone.
    if (owned)
        source->setParent(request.get());
    PositionRequest *raw = request.get();
    // The request is the connection context, so deleting it disconnects these lambdas and raw
    // never dangles.
    connect(source, &QGeoPositionInfoSource::positionUpdated, raw,
        [raw](const QGeoPositionInfo &info) { raw->finish(info.coordinate()); });
    connect(source, &QGeoPositionInfoSource::errorOccurred, raw,
        [raw](QGeoPositionInfoSource::Error) { raw->finish(std::nullopt); });
    // The caller keeps the time; the source's own limit is only a backstop.
    source->requestUpdate(0);
    return request;
}

} // namespace lykoro
