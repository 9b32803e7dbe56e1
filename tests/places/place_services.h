#pragma once

#include "manual_time_source.h"
#include "outside_network.h"
#include "position_source.h"
#include "service_registry.h"
#include "web_fixture.h"

#include <QByteArray>
#include <QGeoCoordinate>
#include <QHash>
#include <QObject>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace lykoro::test {

// What one of the outside services answers.
struct Canned {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    bool hold = false; // kept back until released
    bool drop = false; // the connection closes without an answer
};

// A location service that is on with the position the test sets, or off without one.
class SetPositions : public PositionSource {
public:
    explicit SetPositions(std::optional<QGeoCoordinate> &position)
        : m_position(position)
    {
    }
    QCoro::Task<bool> isServiceEnabled() override { co_return m_position.has_value(); }
    QCoro::Task<LocationPermission> checkPermission() override
    {
        co_return LocationPermission::WhileInUse;
    }
    QCoro::Task<LocationPermission> requestPermission() override
    {
        co_return LocationPermission::WhileInUse;
    }
    std::unique_ptr<PositionRequest> requestPosition() override
    {
        auto request = std::make_unique<PositionRequest>();
        request->finish(m_position);
        return request;
    }

private:
    std::optional<QGeoCoordinate> &m_position;
};

// The place finder and the location helper wired in a registry as the application wires them,
// with Nominatim, Photon and Overpass played by one local web fixture and a clock the test
// moves. Answers are set per service: "search" and "reverse" (Nominatim), "photon" and
// "overpass"; a service without an answer gets status 404.
class PlaceServices : public QObject {
    Q_OBJECT
public:
    PlaceServices();
    ~PlaceServices() override;

    ServiceRegistry &registry() { return *m_registry; }
    WebFixture &web() { return *m_web; }
    ManualTimeSource &time() { return *m_time; }

    void setAnswer(const QByteArray &service, const Canned &answer);
    // The requests that reached a service.
    QList<ReceivedRequest> receivedBy(const QByteArray &service) const;

    // For view tests.
    Q_INVOKABLE void answer(const QString &service, int status, const QString &body, bool hold);
    Q_INVOKABLE void clear();
    Q_INVOKABLE int requests(const QString &service) const;
    // The Overpass query text of the newest place search ("" when none was made).
    Q_INVOKABLE QString lastPlaceQuery() const;
    Q_INVOKABLE int held() const { return m_web->heldCount(); }
    // Requests to the fixture in flight or waiting to be sent, over all services.
    Q_INVOKABLE int pending() const;
    Q_INVOKABLE void releaseAll() { m_web->releaseAll(); }
    Q_INVOKABLE void advance(int ms) { m_time->advance(ms); }
    Q_INVOKABLE void setPosition(double lat, double lon) { m_position = QGeoCoordinate(lat, lon); }
    Q_INVOKABLE void clearPosition() { m_position.reset(); }

    // The base address of the web map in the services' endpoints.
    static QUrl webMapBase() { return QUrl(QStringLiteral("https://kartan.example.org/osm")); }

private:
    QTemporaryDir m_cacheDir;
    std::unique_ptr<WebFixture> m_web;
    std::shared_ptr<ManualTimeSource> m_time;
    std::unique_ptr<OutsideNetwork> m_network;
    std::unique_ptr<ServiceRegistry> m_registry;
    QHash<QByteArray, Canned> m_answers;
    std::optional<QGeoCoordinate> m_position;
};

} // namespace lykoro::test
