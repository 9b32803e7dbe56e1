#include "cached_manager.h"

#include <QDateTime>
#include <QNetworkDiskCache>

namespace lykoro {

namespace {
// Qt compares an entry's expiry with the clock in whole seconds, so an answer with max-age=0
// counts as fresh for the rest of the second it arrived in and is served without the
// revalidation the server asked for. Such entries are stored as already expired.
class ExactExpiryCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override
    {
        return QNetworkDiskCache::prepare(adjusted(metaData));
    }
    void updateMetaData(const QNetworkCacheMetaData &metaData) override
    {
        QNetworkDiskCache::updateMetaData(adjusted(metaData));
    }

private:
    static QNetworkCacheMetaData adjusted(QNetworkCacheMetaData metaData)
    {
        for (const auto &[name, value] : metaData.rawHeaders()) {
            if (name.compare("Cache-Control", Qt::CaseInsensitive) != 0)
                continue;
            for (const QByteArray &directive : value.split(',')) {
                const QByteArray d = directive.trimmed().toLower();
                if (d.startsWith("max-age=") && d.mid(8).trimmed().toLongLong() <= 0)
                    metaData.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-1));
            }
        }
        return metaData;
    }
};
} // namespace

CachedManager::CachedManager(
    const CacheSettings &cache, const QByteArray &defaultUserAgent, QObject *parent)
    : QNetworkAccessManager(parent)
    , m_userAgent(defaultUserAgent)
{
    auto *disk = new ExactExpiryCache(this);
    disk->setCacheDirectory(cache.directory);
    disk->setMaximumCacheSize(cache.maximumSize);
    setCache(disk);
}

QNetworkReply *CachedManager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    if (request.hasRawHeader("User-Agent") || m_userAgent.isEmpty())
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QNetworkRequest stamped(request);
    stamped.setRawHeader("User-Agent", m_userAgent);
    return QNetworkAccessManager::createRequest(op, stamped, outgoingData);
}

} // namespace lykoro
