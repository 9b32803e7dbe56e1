#pragma once

namespace lykoro {

class ServiceRegistry;
class SupabaseClient;

// The one place where the shared services of a run are wired: for each service, what it is
// built from. A service needing more (settings, a network manager, a position source) gets it
// here, in its recipe; nothing above the services library reaches for them itself.
void wireServices(ServiceRegistry &registry, SupabaseClient &client);

} // namespace lykoro
