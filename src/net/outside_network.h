#pragma once

#include "cached_manager.h"
#include "outside_service.h"
#include "request_scheduler.h"
#include "time_source.h"

#include <QHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace lykoro {

struct OutsideNetworkOptions {
    // Empty: defaultCacheDirectory().
    QString cacheDirectory;
    qint64 maximumCacheSize = 200 * 1024 * 1024;
    // Empty: the application's version.
    QString appVersion;
    // Null: the steady clock and QTimer.
    std::shared_ptr<TimeSource> time;
};

// The one way out to the public services (map tiles, Nominatim, Photon, Overpass, images in
// QML). Requests get the service's User-Agent and go through a disk cache that follows the
// servers' cache headers (fresh answers are served without a request, stale ones are
// revalidated with If-None-Match / If-Modified-Since, no-store answers are not kept). Each
// service on each host has a limit of requests in flight, with the rest queued in order and
// cancellable while they wait, and Nominatim gets at most one request a second.
// Lives on one thread; for other threads (the QML image loader) use managerSettings().
class OutsideNetwork : public QObject {
    Q_OBJECT
public:
    explicit OutsideNetwork(OutsideNetworkOptions options = {}, QObject *parent = nullptr);
    ~OutsideNetwork() override;

    // The user's cache folder for outside answers.
    static QString defaultCacheDirectory();

    // A request for the service with its headers set; callers add their own before sending.
    QNetworkRequest request(OutsideService service, const QUrl &url) const;

    // The reply is a child of this object; the caller deletes it (deleteLater) when done.
    QNetworkReply *get(OutsideService service, const QUrl &url);
    QNetworkReply *get(OutsideService service, const QNetworkRequest &request);
    QNetworkReply *post(
        OutsideService service, const QNetworkRequest &request, const QByteArray &body);

    ServicePolicy policy(OutsideService service) const;
    void setPolicy(OutsideService service, const ServicePolicy &policy);

    CacheSettings cacheSettings() const { return m_cache; }
    // The underlying manager (shares the cache; no limits, no User-Agent of a service).
    QNetworkAccessManager *manager() const { return m_manager.get(); }

    // Requests of the service to the host of url: in flight, and waiting in the queue.
    int inFlight(OutsideService service, const QUrl &url) const;
    int waiting(OutsideService service, const QUrl &url) const;

private:
    QNetworkReply *send(OutsideService service, QNetworkAccessManager::Operation operation,
        const QNetworkRequest &request, const QByteArray &body);
    static QString laneKey(OutsideService service, const QUrl &url);

    CacheSettings m_cache;
    QHash<OutsideService, ServicePolicy> m_policies;
    std::unique_ptr<CachedManager> m_manager;
    std::unique_ptr<RequestScheduler> m_scheduler;
};

} // namespace lykoro
