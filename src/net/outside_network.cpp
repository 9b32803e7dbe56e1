/*
 * Sends every request to outside services through one CachedManager and one RequestScheduler.
 * send() adds the service's User-Agent when the request has none and wraps the request in a
 * ScheduledReply that is a child of this object. It then hands the reply to the scheduler in a
 * lane keyed by service, scheme, host and port, with limits from that service's ServicePolicy.
 * Policies start from defaultPolicy for each service and can be replaced with setPolicy. A
 * replaced policy affects only requests sent after the change, because send() reads it each time.
 */
#include "outside_network.h"

#include "scheduled_reply.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace lykoro {

namespace {
// The constructor gives a policy to each service listed here. A service missing from this list
// would get a default-constructed ServicePolicy from m_policies.value.
constexpr OutsideService allServices[] = {OutsideService::MapTiles, OutsideService::Nominatim,
    OutsideService::Photon, OutsideService::Overpass, OutsideService::QmlImages};
} // namespace

OutsideNetwork::OutsideNetwork(OutsideNetworkOptions options, QObject *parent)
    : QObject(parent)
{
    m_cache.directory
        = options.cacheDirectory.isEmpty() ? defaultCacheDirectory() : options.cacheDirectory;
    m_cache.maximumSize = options.maximumCacheSize;
    const QString version = options.appVersion.isEmpty() ? QCoreApplication::applicationVersion()
                                                         : options.appVersion;
    for (const OutsideService service : allServices)
        m_policies.insert(service, defaultPolicy(service, version));
    // The manager gets an empty default User-Agent, so CachedManager adds none of its own and the
    // service header set by send() is the one that goes out.
    m_manager = std::make_unique<CachedManager>(m_cache, QByteArray());
    m_scheduler = std::make_unique<RequestScheduler>(std::move(options.time));
}

OutsideNetwork::~OutsideNetwork()
{
    // Replies go before the manager and the scheduler they refer to.
    const auto replies = findChildren<ScheduledReply *>(QString(), Qt::FindDirectChildrenOnly);
    // QObject deletes its children only in its own destructor, which runs after the unique_ptr
    // members are destroyed. Without this call, the replies would outlive the manager and the
    // scheduler they use.
    qDeleteAll(replies);
}

QString OutsideNetwork::defaultCacheDirectory()
{
    // Outside answers get their own subfolder of the application's cache location.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/outside");
}

QNetworkRequest OutsideNetwork::request(OutsideService service, const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", m_policies.value(service).userAgent);
    // Under PreferNetwork (and PreferCache, which Qt 6.4 treats alike) Qt follows the cache
    // headers: a fresh entry is served from the cache, a stale one is revalidated and kept on
    // 304. Callers may ask for AlwaysCache (offline) or AlwaysNetwork instead.
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    return request;
}

QNetworkReply *OutsideNetwork::get(OutsideService service, const QUrl &url)
{
    return send(service, QNetworkAccessManager::GetOperation, request(service, url), {});
}

QNetworkReply *OutsideNetwork::get(OutsideService service, const QNetworkRequest &request)
{
    return send(service, QNetworkAccessManager::GetOperation, request, {});
}

QNetworkReply *OutsideNetwork::post(
    OutsideService service, const QNetworkRequest &request, const QByteArray &body)
{
    return send(service, QNetworkAccessManager::PostOperation, request, body);
}

QNetworkReply *OutsideNetwork::send(OutsideService service,
    QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
    const QByteArray &body)
{
    QNetworkRequest stamped(request);
    // A User-Agent the caller set, including one from request(), is kept as it is.
    if (!stamped.hasRawHeader("User-Agent"))
        stamped.setRawHeader("User-Agent", m_policies.value(service).userAgent);
    const ServicePolicy policy = m_policies.value(service);
    auto *reply
        = new ScheduledReply(m_manager.get(), m_scheduler.get(), operation, stamped, body, this);
    // The lane key comes from the request's URL, which stamping the header leaves unchanged.
    reply->schedule(
        laneKey(service, request.url()), LaneLimits{policy.maxPerHost, policy.minStartIntervalMs});
    return reply;
}

ServicePolicy OutsideNetwork::policy(OutsideService service) const
{
    return m_policies.value(service);
}

void OutsideNetwork::setPolicy(OutsideService service, const ServicePolicy &policy)
{
    m_policies.insert(service, policy);
}

int OutsideNetwork::inFlight(OutsideService service, const QUrl &url) const
{
    return m_scheduler->runningCount(laneKey(service, url));
}

int OutsideNetwork::waiting(OutsideService service, const QUrl &url) const
{
    return m_scheduler->waitingCount(laneKey(service, url));
}

QString OutsideNetwork::laneKey(OutsideService service, const QUrl &url)
{
    return serviceName(service) + QLatin1Char(' ') + url.scheme() + QStringLiteral("://")
        + url.host().toLower() + QLatin1Char(':') + QString::number(url.port());
}

} // namespace lykoro
