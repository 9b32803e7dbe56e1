/*
 * Finds a controller's service registry through the QML engine that made it, and turns a missing
 * registry into a thrown Error.
 */
#include "controller_services.h"

#include "error.h"

#include <QQmlEngine>

namespace lykoro {

ServiceRegistry *registryOf(const QObject *controller)
{
    return ServiceRegistry::of(qmlEngine(controller));
}

ServiceRegistry &requireRegistry(ServiceRegistry *registry)
{
    if (!registry)
        throw Error(QStringLiteral("appen är inte startad"));
    return *registry;
}

} // namespace lykoro
