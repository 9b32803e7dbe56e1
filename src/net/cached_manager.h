#pragma once

#include <QNetworkAccessManager>
#include <QString>

namespace lykoro {

// Where the shared disk cache lives and how large it may grow.
struct CacheSettings {
    QString directory;
    qint64 maximumSize = 200 * 1024 * 1024;
};

// A network manager with its own QNetworkDiskCache on the given folder that stamps a
// User-Agent on every request that has none. Each manager gets a cache object of its own, so
// managers living on different threads never share one (a QNetworkDiskCache is not
// thread-safe); their caches meet on disk, where entries are written to a temporary file and
// renamed into place, so a reader sees a whole entry or none.
class CachedManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    CachedManager(
        const CacheSettings &cache, const QByteArray &defaultUserAgent, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(
        Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QByteArray m_userAgent;
};

} // namespace lykoro
