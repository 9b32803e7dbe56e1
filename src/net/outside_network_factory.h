#pragma once

#include "cached_manager.h"

#include <QQmlNetworkAccessManagerFactory>

namespace lykoro {

class OutsideNetwork;

// Gives the QML engine managers that use the outside network's disk cache folder and the
// image User-Agent, so that Image { source: "https://..." } is cached and identified like the
// rest. The engine calls create() on its loader threads: the factory holds only copied values,
// and each manager gets its own cache object on the shared folder (see CachedManager).
class OutsideNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit OutsideNetworkFactory(const OutsideNetwork &network);
    QNetworkAccessManager *create(QObject *parent) override;

private:
    const CacheSettings m_cache;
    const QByteArray m_userAgent;
};

} // namespace lykoro
