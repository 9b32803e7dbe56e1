#include "service_wiring.h"

#include "auth_service.h"
#include "explore_service.h"
#include "feed_repo.h"
#include "location_helper.h"
#include "outside_network.h"
#include "position_source.h"
#include "profile_service.h"
#include "service_registry.h"
#include "settings.h"
#include "supabase_client.h"
#include "tile_source.h"

namespace lykoro {

namespace {

PositionSettings positionSettings(const DeploymentSettings &settings)
{
    PositionSettings out;
    if (settings.fixedPosition)
        out.fixedPosition
            = QGeoCoordinate(settings.fixedPosition->lat, settings.fixedPosition->lon);
    out.nmeaFile = settings.nmeaFile;
    return out;
}

// The run's settings when start-up gives them, else the defaults (tests wire without them).
DeploymentSettings settingsOf(ServiceRegistry &registry)
{
    return registry.has<DeploymentSettings>() ? registry.get<DeploymentSettings>()
                                              : DeploymentSettings::defaults();
}

} // namespace

void wireServices(ServiceRegistry &registry, SupabaseClient &client)
{
    registry.provide(client);
    registry.add<AuthService, SupabaseClient>();
    registry.add<ProfileService, SupabaseClient>();
    registry.add<FeedRepo, SupabaseClient>();
    // Needs the outside network from start-up; the run's settings when start-up gives them.
    registry.add<LocationHelper>([](ServiceRegistry &r) {
        const DeploymentSettings settings = settingsOf(r);
        return std::make_unique<LocationHelper>(r.get<OutsideNetwork>(), settings.nominatimUrl,
            std::make_unique<QtPositionSource>(positionSettings(settings)));
    });
    registry.add<ExploreService>([](ServiceRegistry &r) {
        const DeploymentSettings settings = settingsOf(r);
        return std::make_unique<ExploreService>(r.get<OutsideNetwork>(),
            ExploreEndpoints{settings.nominatimUrl, settings.photonUrl, settings.overpassUrl,
                settings.osmWebUrl});
    });
    // Map tiles from the configured tile server, over the outside network.
    registry.add<TileSource>([](ServiceRegistry &r) -> std::unique_ptr<TileSource> {
        const DeploymentSettings settings = settingsOf(r);
        return std::make_unique<NetworkTileSource>(r.get<OutsideNetwork>(), settings.tileUrl);
    });
}

} // namespace lykoro
