#pragma once

#include <QCoro/QCoroTask>
#include <QGeoCoordinate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QGeoPositionInfoSource;

namespace lykoro {

// What the application may do with the device position.
enum class LocationPermission {
    // Not granted, but the user may still be asked.
    Denied,
    // Refused; the user can no longer be asked.
    DeniedForever,
    WhileInUse,
    Always,
};

// One request for the current position. It finishes once, with a coordinate or with nothing;
// finishing again changes nothing. Deleting it cancels the request.
class PositionRequest : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isFinished() const { return m_finished; }
    // The delivered coordinate; nothing before the end or after a failure.
    std::optional<QGeoCoordinate> coordinate() const { return m_coordinate; }

    void finish(std::optional<QGeoCoordinate> coordinate);

Q_SIGNALS:
    void finished();

private:
    bool m_finished = false;
    std::optional<QGeoCoordinate> m_coordinate;
};

// The platform's location service, as far as the application needs it.
class PositionSource {
public:
    virtual ~PositionSource() = default;

    // Whether the device's location service is switched on.
    virtual QCoro::Task<bool> isServiceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    // Asks the user once; yields the answer.
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // Starts one request for the current position at the best accuracy the platform offers.
    // The caller owns the request and bounds its time.
    virtual std::unique_ptr<PositionRequest> requestPosition() = 0;
};

// Where the position comes from on this desktop, in priority order: a fixed position, an NMEA
// log played back from a file, else Qt's default source.
struct PositionSettings {
    std::optional<QGeoCoordinate> fixedPosition;
    QString nmeaFile;
};

// The position from Qt Positioning. Qt 6.4 has no permission API: the service counts as on when
// a source exists, and a source that has reported an access error counts as refused for good.
class QtPositionSource : public QObject, public PositionSource {
    Q_OBJECT
public:
    explicit QtPositionSource(PositionSettings settings, QObject *parent = nullptr);
    ~QtPositionSource() override;

    QCoro::Task<bool> isServiceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    std::unique_ptr<PositionRequest> requestPosition() override;

private:
    // The default source, made on first use; null when the platform has none.
    QGeoPositionInfoSource *defaultSource();
    std::unique_ptr<PositionRequest> requestFrom(QGeoPositionInfoSource *source, bool owned);

    PositionSettings m_settings;
    bool m_triedDefault = false;
    QPointer<QGeoPositionInfoSource> m_default;
    bool m_accessRefused = false;
};

} // namespace lykoro
