/*
 * Builds each QML engine manager from the cache settings and image User-Agent copied once from the
 * outside network.
 */
#include "outside_network_factory.h"

#include "outside_network.h"

namespace lykoro {

OutsideNetworkFactory::OutsideNetworkFactory(const OutsideNetwork &network)
    : m_cache(network.cacheSettings())
    , m_userAgent(network.policy(OutsideService::QmlImages).userAgent)
{
}

QNetworkAccessManager *OutsideNetworkFactory::create(QObject *parent)
{
    return new CachedManager(m_cache, m_userAgent, parent);
}

} // namespace lykoro
