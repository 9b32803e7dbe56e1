#pragma once

#include "models/place_result.h"
#include "reverse_label.h"

#include <QCoro/QCoroTask>
#include <QGeoCoordinate>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>

namespace lykoro {

class OutsideNetwork;
class PositionSource;
class TimeSource;

// Where the device is now and what the place is called: the position from the platform's
// location service, the label from a Nominatim reverse lookup in Swedish. Keeps nothing
// between calls; every call asks afresh. Never fails: a failure is no result or no name.
class LocationHelper : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 positionLimitMs = 15000;
    static constexpr qint64 reverseLimitMs = 8000;

    // nominatimBase is the service's base address (the path /reverse is added). A null time
    // source means the steady clock.
    LocationHelper(OutsideNetwork &network, QUrl nominatimBase,
        std::unique_ptr<PositionSource> positions, std::shared_ptr<TimeSource> time = {},
        QObject *parent = nullptr);
    ~LocationHelper() override;

    // The device position with its label, or nothing when no position could be had (then no
    // network request is made).
    QCoro::Task<std::optional<PlaceResult>> getCurrentPlace();

    // The current position, or nothing: service off, permission refused, platform error, or no
    // fix within positionLimitMs. No retry, no last known position.
    QCoro::Task<std::optional<QGeoCoordinate>> _tryGetPosition();
    // The place label for a position, or nothing on any failure.
    QCoro::Task<std::optional<QString>> _reverseGeocode(double lat, double lon);

    // The reverse lookup's address for a position; empty for a coordinate that is not finite.
    QUrl reverseUrl(double lat, double lon) const;

private:
    OutsideNetwork &m_network;
    QUrl m_nominatimBase;
    std::unique_ptr<PositionSource> m_positions;
    std::shared_ptr<TimeSource> m_time;
};

} // namespace lykoro
