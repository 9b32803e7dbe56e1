#include "service_wiring.h"

#include "auth_service.h"
#include "feed_repo.h"
#include "profile_service.h"
#include "service_registry.h"
#include "supabase_client.h"

namespace lykoro {

void wireServices(ServiceRegistry &registry, SupabaseClient &client)
{
    registry.provide(client);
    registry.add<AuthService, SupabaseClient>();
    registry.add<ProfileService, SupabaseClient>();
    registry.add<FeedRepo, SupabaseClient>();
}

} // namespace lykoro
