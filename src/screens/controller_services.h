#pragma once

#include "service_registry.h"

#include <QObject>

namespace lykoro {

// The service registry of the QML engine that created `controller`, or null when there is none
// (a preview of a screen, or a controller not made by QML). Valid from classBegin() on.
ServiceRegistry *registryOf(const QObject *controller);

// The registry a controller works with, or the failure it reports when it has none.
ServiceRegistry &requireRegistry(ServiceRegistry *registry);

} // namespace lykoro
