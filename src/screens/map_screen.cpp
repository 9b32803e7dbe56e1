#include "map_screen.h"

#include "controller_services.h"
#include "feed_repo.h"
#include "location_helper.h"
#include "logging.h"
#include "service_registry.h"
#include "web_mercator.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace lykoro {

// ---- model

int MapMarkerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MapMarkerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case KindRole:
        return row.members.size() == 1 ? QStringLiteral("pin") : QStringLiteral("cluster");
    case LatitudeRole:
        return row.latitude;
    case LongitudeRole:
        return row.longitude;
    case PostRole:
        return row.members.size() == 1 ? QVariant::fromValue(m_pinned[row.members.first()])
                                       : QVariant();
    case CountRole:
        return int(row.members.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> MapMarkerModel::roleNames() const
{
    return {{KindRole, "kind"}, {LatitudeRole, "latitude"}, {LongitudeRole, "longitude"},
        {PostRole, "post"}, {CountRole, "count"}};
}

bool MapMarkerModel::reset(QList<Post> pinned, QList<Row> rows)
{
    const bool samePosts = pinned.size() == m_pinned.size()
        && std::equal(pinned.cbegin(), pinned.cend(), m_pinned.cbegin(),
            [](const Post &a, const Post &b) { return a.id() == b.id(); });
    const bool sameRows = rows.size() == m_rows.size()
        && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
            [](const Row &a, const Row &b) { return a.members == b.members; });
    if (samePosts && sameRows)
        return false;
    beginResetModel();
    m_pinned = std::move(pinned);
    m_rows = std::move(rows);
    endResetModel();
    return true;
}

// ---- controller

MapController::MapController(QObject *parent)
    : QObject(parent)
{
}

MapController::MapController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
}

MapController::~MapController() = default;

void MapController::classBegin()
{
    if (!m_services)
        m_services = registryOf(this);
}

void MapController::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void MapController::setPosts(QList<Post> posts)
{
    m_posts = std::move(posts);
    m_pinned.clear();
    for (const Post &post : std::as_const(m_posts)) {
        if (post.hasLocation() && std::isfinite(*post.latitude())
            && std::isfinite(*post.longitude()))
            m_pinned.append(post);
    }
    recluster();
    Q_EMIT postsChanged();
}

void MapController::setOwnPosition(double latitude, double longitude)
{
    m_own = std::make_pair(latitude, longitude);
    Q_EMIT ownPositionChanged();
}

void MapController::setViewZoom(double zoom)
{
    if (!std::isfinite(zoom) || zoom == m_viewZoom)
        return;
    m_viewZoom = zoom;
    recluster();
}

void MapController::recluster()
{
    QList<MapMarkerModel::Row> rows;
    // At the deepest zoom nothing can be drawn further apart: every pin stands on its own.
    const double distance = m_viewZoom >= maxZoom ? 0.0 : markerSize;
    QList<QPointF> points;
    points.reserve(m_pinned.size());
    for (const Post &post : std::as_const(m_pinned))
        points.append(mercator::project({*post.latitude(), *post.longitude()}, m_viewZoom));
    const QList<MarkerCluster> clusters = clusterMarkers(points, distance);
    rows.reserve(clusters.size());
    for (const MarkerCluster &cluster : clusters) {
        const Post &first = m_pinned[cluster.members.first()];
        rows.append({cluster.members, *first.latitude(), *first.longitude()});
    }
    m_markers.reset(m_pinned, std::move(rows));
}

QVariantMap MapController::clusterTarget(int row, double viewWidth, double viewHeight) const
{
    const QList<MapMarkerModel::Row> &rows = m_markers.rows();
    if (row < 0 || row >= rows.size() || rows[row].members.size() < 2)
        return {};
    QList<QPointF> points;
    QRectF box;
    for (int member : rows[row].members) {
        const Post &post = m_markers.pinned()[member];
        const QPointF p = mercator::project({*post.latitude(), *post.longitude()}, m_viewZoom);
        points.append(p);
        box = box.isNull() ? QRectF(p, QSizeF(0, 0)) : box.united(QRectF(p, QSizeF(0, 0)));
    }
    // Deep enough that the closest two stand a little more than a pin apart...
    const double closest = closestPairDistance(points);
    double zoom = closest > 0 ? m_viewZoom + std::log2(markerSize * 1.25 / closest) : maxZoom;
    // ...but no deeper than keeps them all in view (pins keep their size as the map grows).
    const double roomW = viewWidth - 2 * markerSize;
    const double roomH = viewHeight - 2 * markerSize;
    if (roomW > 0 && box.width() > 0)
        zoom = std::min(zoom, m_viewZoom + std::log2(roomW / box.width()));
    if (roomH > 0 && box.height() > 0)
        zoom = std::min(zoom, m_viewZoom + std::log2(roomH / box.height()));
    zoom = std::clamp(zoom, std::min(m_viewZoom + 1, maxZoom), maxZoom);
    const mercator::GeoPoint mid = mercator::unproject(box.center(), m_viewZoom);
    return {{QStringLiteral("latitude"), mid.latitude},
        {QStringLiteral("longitude"), mercator::wrapLongitude(mid.longitude)},
        {QStringLiteral("zoom"), zoom}};
}

void MapController::load()
{
    loadTask();
}

void MapController::recenter()
{
    recenterTask();
}

namespace {

// A service of the registry, or null (logged) when there is none or it cannot be built.
template <class T> T *serviceOf(ServiceRegistry *services, const char *what)
{
    if (!services || !services->has<T>()) {
        qCDebug(lcUi, "The map has no %s (a preview)", what);
        return nullptr;
    }
    try {
        return &services->get<T>();
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "The map has no" << what << ":" << logging::described(e);
        return nullptr;
    }
}

// The position, or nothing without a location service.
QCoro::Task<std::optional<PlaceResult>> placeFrom(LocationHelper *location)
{
    if (!location)
        co_return std::nullopt;
    co_return co_await location->getCurrentPlace();
}

} // namespace

QCoro::Task<> MapController::loadTask()
{
    if (m_loadStarted)
        co_return;
    m_loadStarted = true;
    FeedRepo *repo = serviceOf<FeedRepo>(m_services, "feed repository");
    if (!repo)
        co_return;
    LocationHelper *location = serviceOf<LocationHelper>(m_services, "location service");
    const QPointer<MapController> self(this);
    // Both are under way before either is waited for.
    QCoro::Task<QList<Post>> postsTask = repo->withLocation();
    QCoro::Task<std::optional<PlaceResult>> placeTask = placeFrom(location);
    QList<Post> posts;
    bool postsFailed = false;
    try {
        posts = co_await std::move(postsTask);
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "The map's posts could not be read; no pins:"
                                << logging::described(e);
        postsFailed = true;
    }
    if (postsFailed) {
        if (self)
            setLoading(false);
        // The position's answer is not used, but it is still waited for: its coroutine must not
        // outlive the frame that holds it.
        co_await std::move(placeTask);
        co_return;
    }
    const std::optional<PlaceResult> place = co_await std::move(placeTask);
    if (!self)
        co_return;
    setPosts(std::move(posts));
    if (place)
        setOwnPosition(place->lat, place->lon);
    setLoading(false);
}

QCoro::Task<> MapController::recenterTask()
{
    LocationHelper *location = serviceOf<LocationHelper>(m_services, "location service");
    const QPointer<MapController> self(this);
    const std::optional<PlaceResult> place = co_await placeFrom(location);
    if (!self)
        co_return;
    if (!place) {
        Q_EMIT positionUnavailable();
        co_return;
    }
    setOwnPosition(place->lat, place->lon);
    Q_EMIT moveCamera(place->lat, place->lon, recenterZoom);
}

} // namespace lykoro
