#pragma once

#include "location_helper.h"
#include "outside_network.h"
#include "position_source.h"
#include "service_registry.h"
#include "tile_fixture.h"
#include "tile_source.h"

#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

namespace lykoro::test {

// A location service whose next answers the test sets: a coordinate, or none (no fix). With
// nothing queued it answers `fallback`. Answers come later, as from a platform.
class QueuedPositions : public QObject, public PositionSource {
    Q_OBJECT
    Q_PROPERTY(int requests READ requests)
public:
    std::optional<QGeoCoordinate> fallback;
    std::deque<std::optional<QGeoCoordinate>> queued;
    int positionRequests = 0;

    int requests() const { return positionRequests; }
    // For view tests: the next answer is this coordinate, or none for NaN.
    Q_INVOKABLE void answerNext(double latitude, double longitude)
    {
        queued.push_back(std::isfinite(latitude)
                ? std::optional(QGeoCoordinate(latitude, longitude))
                : std::nullopt);
    }

    QCoro::Task<bool> isServiceEnabled() override { co_return true; }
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
        ++positionRequests;
        std::optional<QGeoCoordinate> answer = fallback;
        if (!queued.empty()) {
            answer = queued.front();
            queued.pop_front();
        }
        auto request = std::make_unique<PositionRequest>();
        QTimer::singleShot(
            0, request.get(), [raw = request.get(), answer] { raw->finish(answer); });
        return request;
    }
};

// The outside services a map screen needs, all local: a tile server drawing numbered tiles,
// a place-name service that fails (names are not used by the map), the outside network on a
// temporary cache, and a location service the test steers. install() puts them into a
// registry after the usual wiring.
struct LocalMapServices {
    QTemporaryDir cache;
    WebFixture tiles;
    WebFixture names;
    std::unique_ptr<OutsideNetwork> network;
    QueuedPositions *positions = nullptr; // owned by the location helper

    LocalMapServices()
    {
        tiles.handler = numberedTiles({{"Cache-Control", "max-age=86400"}});
        names.handler = [](const ReceivedRequest &) { return FixtureAnswer{500, {}, "down"}; };
        OutsideNetworkOptions options;
        options.cacheDirectory = cache.path() + QStringLiteral("/outside");
        network = std::make_unique<OutsideNetwork>(options);
    }

    void install(ServiceRegistry &registry)
    {
        registry.provide(*network);
        registry.add<LocationHelper>([this](ServiceRegistry &) {
            auto source = std::make_unique<QueuedPositions>();
            positions = source.get();
            return std::make_unique<LocationHelper>(
                *network, names.url(QStringLiteral("/")), std::move(source));
        });
        registry.add<TileSource>([this](ServiceRegistry &) -> std::unique_ptr<TileSource> {
            return std::make_unique<NetworkTileSource>(*network, tiles.url(QStringLiteral("/")));
        });
    }
};

} // namespace lykoro::test
