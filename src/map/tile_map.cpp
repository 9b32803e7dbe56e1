/*
 * A Qt Quick item that draws web-map tiles from a TileSource, turned by a bearing and scaled
 * between tile levels, and pins MapMarker children to coordinates. Every camera change goes
 * through setCamera, which clamps, emits one signal per changed part and calls cameraMoved.
 * cameraMoved places the markers, schedules updatePolish, where refreshTiles decides the wanted
 * tiles and starts or cancels jobs, and schedules updatePaintNode, which builds scene-graph nodes
 * from piecesToDraw. Jobs report back through onTileReady or onTileFailed, which fill m_tiles
 * (trimmed least recently used first) or m_failed. Mouse, wheel, touch, key and native-gesture
 * input all reduce to panBy, zoomAround and rotateAround.
 */
#include "tile_map.h"

#include "controller_services.h"
#include "error.h"
#include "tile_source.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QSGTransformNode>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace lykoro {

using mercator::GeoPoint;
using mercator::TileKey;

namespace {

// One wheel notch (an angleDelta of 120) zooms by half a level, or turns the map by 15 degrees
// when Shift is held.
constexpr double kWheelZoomPerNotch = 0.5;
constexpr double kWheelTurnPerNotch = 15.0;
// An arrow key moves the content by 100 pixels; with Shift, Left and Right turn the map by 15
// degrees instead.
constexpr double kKeyPan = 100.0;
constexpr double kKeyTurn = 15.0;
// Levels looked up (coarser) and down (finer) for a stand-in while a tile is on its way.
constexpr int kStandInLevelsUp = 4;
// The licence notice keeps this far from the map's bottom and right edges.
constexpr double kAttributionMargin = 4.0;
const QColor kPlaceholder(0x3a, 0x3f, 0x44);

// Turns a screen-space vector by `degrees` clockwise (y grows downwards).
QPointF turned(QPointF v, double degrees)
{
    // This is the usual rotation matrix. Because y grows downwards, a positive angle turns
    // clockwise on screen: (1, 0) turned by 90 gives about (0, 1), straight down.
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {v.x() * c - v.y() * s, v.x() * s + v.y() * c};
}

double normalisedBearing(double degrees)
{
    // NaN and the infinities become 0. fmod keeps the sign of its input, so -30 first gives -30
    // and then 330; 725 gives 5.
    if (!std::isfinite(degrees))
        return 0;
    double b = std::fmod(degrees, 360.0);
    if (b < 0)
        b += 360.0;
    return b;
}

// The licence notice of the tiles, drawn once into a small picture.
class MapAttribution : public QQuickPaintedItem {
public:
    // The size is fixed once here: the width of the text plus 12 pixels, and the height of a line
    // plus 4. A z of 1e6 keeps the notice above the map's other children unless one of them is
    // given a higher z.
    explicit MapAttribution(QQuickItem *parent)
        : QQuickPaintedItem(parent)
    {
        m_font.setPixelSize(11);
        const QFontMetricsF metrics(m_font);
        setSize(QSizeF(std::ceil(metrics.horizontalAdvance(TileMap::defaultAttribution())) + 12,
            std::ceil(metrics.height()) + 4));
        setZ(1e6);
        setAntialiasing(true);
    }

    void paint(QPainter *painter) override
    {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        // The white background, with alpha 200, keeps the dark text readable over any tile.
        painter->setBrush(QColor(255, 255, 255, 200));
        painter->drawRoundedRect(boundingRect(), 3, 3);
        painter->setFont(m_font);
        painter->setPen(QColor(0x33, 0x33, 0x33));
        painter->drawText(boundingRect(), Qt::AlignCenter, TileMap::defaultAttribution());
    }

private:
    QFont m_font;
};

} // namespace

// The map's own drawing: a placeholder under everything, then the tiles turned and scaled
// about the view centre. Textures are made once per tile and kept while the tile is cached.
class TileMapNode : public QSGNode {
public:
    // The background is appended first, so it is drawn under the transform node and its tiles.
    // Both children are owned by this node and go with it.
    explicit TileMapNode(QQuickWindow *window)
    {
        background = window->createRectangleNode();
        background->setColor(kPlaceholder);
        appendChildNode(background);
        transform = new QSGTransformNode;
        appendChildNode(transform);
    }
    // Textures are deleted here because the pieces are told not to own them
    // (setOwnsTexture(false)). That lets one texture back several pieces.
    ~TileMapNode() override { qDeleteAll(textures); }

    QSGRectangleNode *background = nullptr;
    QSGTransformNode *transform = nullptr;
    QHash<TileKey, QSGTexture *> textures;
    // Texture nodes reused in draw order. After each update only as many remain as there were
    // pieces to draw.
    QList<QSGSimpleTextureNode *> pieces;
};

// Clipping keeps tiles and markers inside the item's rectangle. Only the left mouse button and
// touch are taken, and tab focus lets the keys reach the map.
TileMap::TileMap(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    setClip(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
    setActiveFocusOnTab(true);
    m_attribution = new MapAttribution(this);
    m_attribution->setObjectName(QStringLiteral("attribution"));
}

TileMap::~TileMap()
{
    // Newest first, as when tiles leave the view.
    QList<TileJob *> jobs = m_jobs.values();
    // A higher serial means a job started later. m_jobSerials holds one serial for each live job.
    std::sort(jobs.begin(), jobs.end(),
        [this](TileJob *a, TileJob *b) { return m_jobSerials.value(a) > m_jobSerials.value(b); });
    qDeleteAll(jobs);
}

double TileMap::attributionSpace() const
{
    // The height the licence box covers above the map's bottom edge, including its margin.
    return m_attribution->height() + kAttributionMargin;
}

QString TileMap::defaultAttribution()
{
    return QStringLiteral("© OpenStreetMap-bidragsgivare");
}

void TileMap::componentComplete()
{
    // This runs after QML has applied the bindings. A tileSource set in QML is therefore kept, and
    // the registry is asked only when none was set.
    QQuickItem::componentComplete();
    // Without a source of its own the map takes the one of the engine's services.
    if (!m_source) {
        ServiceRegistry *services = registryOf(this);
        // Only Error is caught here; any other exception still leaves componentComplete.
        try {
            if (services && services->has<TileSource>())
                setTileSource(&services->get<TileSource>());
        } catch (const Error &) {
            // Without its network the map draws no tiles; it works otherwise.
        }
    }
    // Places the markers and schedules the first tile refresh and paint, even when no source was
    // found.
    cameraMoved();
}

void TileMap::setTileSource(TileSource *source)
{
    // Changing the source drops every job, failure and cached tile, because a cached key would
    // show the old source's image. The paint node then frees its textures on its next update,
    // since none of their keys is in m_tiles any more.
    if (m_source == source)
        return;
    qDeleteAll(m_jobs);
    m_jobs.clear();
    m_jobSerials.clear();
    m_failed.clear();
    m_tiles.clear();
    m_source = source;
    Q_EMIT tileSourceChanged();
    polish();
    update();
}

void TileMap::setLatitude(double latitude)
{
    // Each of these single-property setters passes the other two camera parts through unchanged.
    // setCamera does the clamping and the signals.
    setCamera({latitude, m_center.longitude}, m_zoom, m_bearing);
}

void TileMap::setLongitude(double longitude)
{
    setCamera({m_center.latitude, longitude}, m_zoom, m_bearing);
}

void TileMap::setZoomLevel(double zoom)
{
    setCamera(m_center, zoom, m_bearing);
}

void TileMap::setBearing(double degrees)
{
    setCamera(m_center, m_zoom, degrees);
}

void TileMap::setMinimumZoomLevel(double zoom)
{
    // Both limits stay within 0 to 30 and stay ordered: raising the minimum above the maximum
    // pulls the maximum up with it. Re-applying the current zoom then clamps it into the new
    // range. Example: with max 18 and zoom 4, setting the minimum to 5 moves the zoom to 5;
    // setting it to 20 makes max 20 and zoom 20.
    if (!std::isfinite(zoom) || zoom == m_minZoom)
        return;
    m_minZoom = std::clamp(zoom, 0.0, 30.0);
    m_maxZoom = std::max(m_maxZoom, m_minZoom);
    Q_EMIT zoomLimitsChanged();
    setZoomLevel(m_zoom);
}

void TileMap::setMaximumZoomLevel(double zoom)
{
    // The mirror of setMinimumZoomLevel: lowering the maximum below the minimum drags the minimum
    // down with it.
    if (!std::isfinite(zoom) || zoom == m_maxZoom)
        return;
    m_maxZoom = std::clamp(zoom, 0.0, 30.0);
    m_minZoom = std::min(m_minZoom, m_maxZoom);
    Q_EMIT zoomLimitsChanged();
    setZoomLevel(m_zoom);
}

void TileMap::setInteractive(bool interactive)
{
    if (interactive == m_interactive)
        return;
    m_interactive = interactive;
    Q_EMIT interactiveChanged();
}

void TileMap::setCamera(GeoPoint center, double zoom, double bearing)
{
    // mercator clamps the latitude and wraps the longitude. A zoom that is not finite keeps the
    // current one, and a bearing that is not finite becomes 0.
    const GeoPoint c{
        mercator::clampLatitude(center.latitude), mercator::wrapLongitude(center.longitude)};
    const double z = std::isfinite(zoom) ? std::clamp(zoom, m_minZoom, m_maxZoom) : m_zoom;
    const double b = normalisedBearing(bearing);
    const bool centerMoved = !(c == m_center);
    const bool zoomMoved = z != m_zoom;
    const bool turned = b != m_bearing;
    // An unchanged camera emits nothing. Otherwise the per-part signals come first, then
    // cameraMoved, then cameraChanged.
    if (!centerMoved && !zoomMoved && !turned)
        return;
    m_center = c;
    m_zoom = z;
    m_bearing = b;
    if (centerMoved)
        Q_EMIT centerChanged();
    if (zoomMoved)
        Q_EMIT zoomLevelChanged();
    if (turned)
        Q_EMIT bearingChanged();
    cameraMoved();
    Q_EMIT cameraChanged();
}

void TileMap::cameraMoved()
{
    // Markers move at once. polish() merges several camera changes within one frame into a single
    // refreshTiles.
    placeMarkers();
    polish();
    update();
}

void TileMap::moveTo(double latitude, double longitude, double zoom)
{
    // Clearing m_motion stops refreshTiles from prefetching ahead of an earlier drag after a jump.
    m_motion = {};
    setCamera({latitude, longitude}, zoom, m_bearing);
}

QPointF TileMap::centerWorld() const
{
    // The centre in world pixels at the current fractional zoom. The screen-to-map conversions all
    // work relative to it.
    return mercator::project(m_center, m_zoom);
}

void TileMap::panBy(double dx, double dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    noteMotion({dx, dy});
    // The screen delta is turned into world space by the bearing and then subtracted, so the
    // centre moves against the drag and the content follows the pointer. Example: at bearing 0,
    // dragging right by 10 puts the centre 10 world pixels further west.
    const QPointF mid = centerWorld() - turned({dx, dy}, m_bearing);
    setCamera(mercator::unproject(mid, m_zoom), m_zoom, m_bearing);
}

void TileMap::zoomAround(QPointF anchor, double zoom)
{
    if (!std::isfinite(zoom))
        return;
    const double z = std::clamp(zoom, m_minZoom, m_maxZoom);
    // The map point under the anchor stays fixed. Its world position is scaled by 2^(z − zoom) to
    // the new level, and the centre is placed the same screen offset away from it. Example: going
    // from zoom 10 to 11 doubles world coordinates, and a point 100 pixels right of the centre
    // stays 100 pixels right of the centre.
    const QPointF offset = turned(anchor - viewCenter(), m_bearing);
    const QPointF under = (centerWorld() + offset) * std::exp2(z - m_zoom);
    m_motion = {};
    setCamera(mercator::unproject(under - offset, z), z, m_bearing);
}

void TileMap::rotateAround(QPointF anchor, double degrees)
{
    if (!std::isfinite(degrees))
        return;
    const QPointF fromCenter = anchor - viewCenter();
    // The world point under the anchor is found with the old bearing. The centre is then chosen so
    // that the same point lies under the anchor with the new bearing, bearing − degrees; setCamera
    // normalises that value.
    const QPointF under = centerWorld() + turned(fromCenter, m_bearing);
    const double b = m_bearing - degrees;
    setCamera(mercator::unproject(under - turned(fromCenter, b), m_zoom), m_zoom, b);
}

QPointF TileMap::fromCoordinate(double latitude, double longitude) const
{
    // size is the width of one copy of the world at this zoom. Example: with size 1024 and d.x
    // 900, floor(900/1024 + 0.5) is 1, so d.x becomes -124.
    const double size = mercator::worldSize(m_zoom);
    QPointF d = mercator::project({latitude, longitude}, m_zoom) - centerWorld();
    // The copy of the world nearest the centre.
    d.setX(d.x() - size * std::floor(d.x() / size + 0.5));
    // Turned by −bearing, the inverse of the turn in coordinateAt, so the two convert back and
    // forth.
    return viewCenter() + turned(d, -m_bearing);
}

GeoPoint TileMap::coordinateAt(QPointF point) const
{
    // The screen offset from the view centre is turned into world space by the bearing,
    // unprojected, and its longitude wrapped.
    const QPointF world = centerWorld() + turned(point - viewCenter(), m_bearing);
    GeoPoint g = mercator::unproject(world, m_zoom);
    g.longitude = mercator::wrapLongitude(g.longitude);
    return g;
}

QVariantMap TileMap::toCoordinate(QPointF point) const
{
    // The QML-facing form of coordinateAt: a map with latitude and longitude keys.
    const GeoPoint g = coordinateAt(point);
    return {{QStringLiteral("latitude"), g.latitude}, {QStringLiteral("longitude"), g.longitude}};
}

void TileMap::noteMotion(QPointF screenDelta)
{
    // A zero delta is ignored, so the last real direction stays in place for prefetching.
    if (screenDelta.manhattanLength() > 0)
        m_motion = screenDelta;
}

// ---- markers

void TileMap::itemChange(ItemChange change, const ItemChangeData &value)
{
    // A marker added as a child is adopted. A visibility change schedules a polish, so
    // refreshTiles, which fetches nothing while the map is hidden, runs again.
    if (change == ItemChildAddedChange) {
        if (auto *marker = qobject_cast<MapMarker *>(value.item))
            adoptMarker(marker);
    } else if (change == ItemVisibleHasChanged) {
        polish();
    } else if (change == ItemChildRemovedChange) {
        // A removed marker is forgotten together with all its connections to the map.
        if (auto *marker = qobject_cast<MapMarker *>(value.item)) {
            m_markers.removeAll(marker);
            disconnect(marker, nullptr, this, nullptr);
        }
    }
    QQuickItem::itemChange(change, value);
}

void TileMap::adoptMarker(MapMarker *marker)
{
    // Both the MapMarker constructor and ItemChildAddedChange may adopt the same marker. Without
    // this check its signals would be connected twice.
    if (m_markers.contains(marker))
        return;
    m_markers.append(marker);
    auto place = [this, marker] { placeMarker(marker); };
    connect(marker, &MapMarker::coordinateChanged, this, place);
    connect(marker, &QQuickItem::widthChanged, this, place);
    connect(marker, &QQuickItem::heightChanged, this, place);
    placeMarker(marker);
}

void TileMap::placeMarker(MapMarker *marker) const
{
    // A marker that now belongs to another parent is left alone.
    if (!marker || marker->parentItem() != this)
        return;
    const QPointF p = fromCoordinate(marker->latitude(), marker->longitude());
    // Centres the item on its coordinate, rounded to whole pixels.
    marker->setPosition(
        QPointF(std::round(p.x() - marker->width() / 2), std::round(p.y() - marker->height() / 2)));
}

void TileMap::placeMarkers()
{
    // m_markers holds QPointers, so deleted markers have become null and are dropped here.
    m_markers.removeAll(nullptr);
    for (const QPointer<MapMarker> &marker : std::as_const(m_markers))
        placeMarker(marker);
}

void TileMap::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only a change of size matters. The licence box is pinned to the bottom-right corner, and
    // because the view centre moves, markers and tiles are redone.
    if (newGeometry.size() != oldGeometry.size()) {
        m_attribution->setPosition(
            QPointF(newGeometry.width() - m_attribution->width() - kAttributionMargin,
                newGeometry.height() - m_attribution->height() - kAttributionMargin));
        cameraMoved();
    }
}

// ---- tiles

void TileMap::updatePolish()
{
    // Polish runs on the GUI thread before the scene-graph sync, so updatePaintNode sees the tile
    // bookkeeping already settled.
    refreshTiles();
}

// Builds the wanted list: the visible tiles nearest the centre first, then one edge ahead of the
// latest pan. It then cancels jobs and forgets failures outside that list, marks cached tiles as
// used, starts fetches for the rest and updates tilesComplete from the visible set.
void TileMap::refreshTiles()
{
    const QSizeF size(width(), height());
    QList<TileKey> wanted;
    QSet<TileKey> visible;
    // A hidden map fetches nothing.
    if (m_source && !size.isEmpty() && isVisible()) {
        const mercator::TileRange range = mercator::visibleTiles(m_center, m_zoom, m_bearing, size);
        const int z = range.z;
        // range.z is the integer tile level used for the keys. Tile positions are in that level's
        // world pixels, so the centre is projected at z and not at the fractional zoom.
        const QPointF mid = mercator::project(m_center, z);
        // Nearest the centre first.
        struct Candidate {
            TileKey key;
            double distance;
        };
        QList<Candidate> inView;
        for (int y = range.minY; y <= range.maxY; ++y) {
            for (int x = range.minX; x <= range.maxX; ++x) {
                const QPointF tileMid(
                    (x + 0.5) * mercator::tileSize, (y + 0.5) * mercator::tileSize);
                // Only x is wrapped, because the world repeats only sideways. Columns that wrap to
                // the same key are kept once through `visible`.
                inView.append({{z, mercator::wrapTileX(x, z), y},
                    std::hypot(tileMid.x() - mid.x(), tileMid.y() - mid.y())});
            }
        }
        // stable_sort keeps the row order among equal distances, so the order of fetches does not
        // change from one run to the next.
        std::stable_sort(inView.begin(), inView.end(),
            [](const Candidate &a, const Candidate &b) { return a.distance < b.distance; });
        for (const Candidate &c : std::as_const(inView)) {
            if (!visible.contains(c.key)) {
                visible.insert(c.key);
                wanted.append(c.key);
            }
        }
        // The ring ahead of the latest pan: the view moves against the content's motion.
        if (!m_motion.isNull()) {
            // The opposite of the last drag, turned into world space. Example: dragging the
            // content left (m_motion.x < 0) moves the view right, so the column after maxX is
            // prefetched.
            const QPointF ahead = -turned(m_motion, m_bearing);
            const double length = std::hypot(ahead.x(), ahead.y());
            const mercator::TileRange ring = range.grown(1);
            auto add = [&](int x, int y) {
                const TileKey key{z, mercator::wrapTileX(x, z), y};
                if (!visible.contains(key) && !wanted.contains(key))
                    wanted.append(key);
            };
            // Only the side the view moves towards, as long as the view is: the ring's
            // corners would mostly never come into view.
            if (std::abs(ahead.x()) > 0.3 * length) {
                // A direction counts only when its component is more than 0.3 of the motion's
                // length. A mostly sideways drag therefore fetches one column and no row, while a
                // diagonal drag fetches both.
                const int x = ahead.x() > 0 ? range.maxX + 1 : range.minX - 1;
                for (int y = range.minY; y <= range.maxY; ++y)
                    add(x, y);
            }
            if (std::abs(ahead.y()) > 0.3 * length) {
                const int y = ahead.y() > 0 ? range.maxY + 1 : range.minY - 1;
                // The row is added only if it lies within the ring from range.grown(1).
                if (y >= ring.minY && y <= ring.maxY && (y < range.minY || y > range.maxY)) {
                    for (int x = range.minX; x <= range.maxX; ++x)
                        add(x, y);
                }
            }
        }
    }
    m_wanted = wanted;
    const QSet<TileKey> wantedSet(wanted.cbegin(), wanted.cend());

    // Requests for tiles no longer wanted are cancelled; failures are forgotten once out of
    // view, so a tile that comes back is tried again.
    // Newest first: the ones still waiting leave the queue before an aborted one frees its
    // place, or that place would go to the next of them.
    QList<TileJob *> cancelled;
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (!wantedSet.contains(it.key())) {
            cancelled.append(it.value());
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    // Serials come from m_jobCounter, which only grows, so a larger serial means a job started
    // later.
    std::sort(cancelled.begin(), cancelled.end(),
        [this](TileJob *a, TileJob *b) { return m_jobSerials.value(a) > m_jobSerials.value(b); });
    for (TileJob *job : std::as_const(cancelled)) {
        m_jobSerials.remove(job);
        delete job;
    }
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        if (!wantedSet.contains(*it))
            it = m_failed.erase(it);
        else
            ++it;
    }
    // Cached tiles get a new use stamp, so trimCache evicts them last. A key with a running job or
    // a recorded failure is not requested again, which stops a failing tile from being fetched on
    // every polish while it stays in view.
    for (const TileKey &key : std::as_const(wanted)) {
        if (auto tile = m_tiles.find(key); tile != m_tiles.end()) {
            tile->lastUsed = ++m_useCounter;
            continue;
        }
        if (m_jobs.contains(key) || m_failed.contains(key) || !m_source)
            continue;
        // Each job's serial records when it started, for the order in which jobs are cancelled.
        // The job pointer is captured in its handlers, so late replies can be checked against
        // m_jobs.
        TileJob *job = m_source->fetch(key, this);
        m_jobs.insert(key, job);
        m_jobSerials.insert(job, ++m_jobCounter);
        connect(job, &TileJob::ready, this,
            [this, job](const QImage &image) { onTileReady(job, image); });
        connect(job, &TileJob::failed, this, [this, job] { onTileFailed(job); });
    }
    m_visible = visible;
    // Complete only when something is visible and all of it is cached. An empty view, from no
    // source, a hidden map or a zero size, counts as incomplete.
    setTilesComplete(!visible.isEmpty()
        && std::all_of(visible.cbegin(), visible.cend(),
            [this](const TileKey &key) { return m_tiles.contains(key); }));
}

void TileMap::onTileReady(TileJob *job, const QImage &image)
{
    const TileKey key = job->key();
    // A job that is no longer the one registered for its key is ignored. deleteLater rather than
    // delete is used because this runs inside the job's own signal.
    if (m_jobs.value(key) != job)
        return;
    m_jobs.remove(key);
    m_jobSerials.remove(job);
    job->deleteLater();
    // The image is stored with a new use stamp and the cache is trimmed. Trimming never drops a
    // visible tile.
    m_tiles.insert(key, {image, ++m_useCounter});
    trimCache();
    // Completeness is checked again only when the tile is in the current view. update() then has
    // updatePaintNode upload it.
    if (m_visible.contains(key)) {
        setTilesComplete(std::all_of(m_visible.cbegin(), m_visible.cend(),
            [this](const TileKey &k) { return m_tiles.contains(k); }));
    }
    update();
}

void TileMap::onTileFailed(TileJob *job)
{
    const TileKey key = job->key();
    if (m_jobs.value(key) != job)
        return;
    m_jobs.remove(key);
    m_jobSerials.remove(job);
    job->deleteLater();
    m_failed.insert(key);
}

void TileMap::trimCache()
{
    // Evicts the least recently used tiles that are not visible until the cache is back at
    // maxCachedTiles. Example: with a limit of 100, 105 tiles and 10 of them visible, the 5 oldest
    // of the other 95 go. If the visible tiles alone exceed the limit, the cache stays above it.
    if (m_tiles.size() <= maxCachedTiles)
        return;
    QList<QPair<quint64, TileKey>> byUse;
    byUse.reserve(m_tiles.size());
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        if (!m_visible.contains(it.key()))
            byUse.append({it->lastUsed, it.key()});
    }
    std::sort(
        byUse.begin(), byUse.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : std::as_const(byUse)) {
        if (m_tiles.size() <= maxCachedTiles)
            break;
        m_tiles.remove(entry.second);
    }
}

void TileMap::setTilesComplete(bool complete)
{
    if (complete == m_tilesComplete)
        return;
    m_tilesComplete = complete;
    Q_EMIT tilesCompleteChanged();
}

QList<TileMap::Piece> TileMap::piecesToDraw()
{
    QList<Piece> pieces;
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return pieces;
    const mercator::TileRange range = mercator::visibleTiles(m_center, m_zoom, m_bearing, size);
    const int z = range.z;
    const QPointF mid = mercator::project(m_center, z);
    const double ts = mercator::tileSize;
    QList<Piece> finer;
    for (int y = range.minY; y <= range.maxY; ++y) {
        for (int x = range.minX; x <= range.maxX; ++x) {
            const QRectF target(x * ts - mid.x(), y * ts - mid.y(), ts, ts);
            const TileKey key{z, mercator::wrapTileX(x, z), y};
            if (m_tiles.contains(key)) {
                pieces.append({key, target, QRectF(0, 0, ts, ts)});
                continue;
            }
            // A coarser tile scaled up, then any finer ones on top, while this one loads.
            for (int up = 1; up <= kStandInLevelsUp && z - up >= 0; ++up) {
                const int ax = x >> up;
                const int ay = y >> up;
                const TileKey parent{z - up, mercator::wrapTileX(ax, z - up), ay};
                if (!m_tiles.contains(parent))
                    continue;
                // Example: up 2 and x 13 give ax 3 and a part a quarter of a tile wide. The source
                // then starts (13 − 12) parts in, at the parent's second quarter.
                const double part = ts / double(1 << up);
                pieces.append({parent, target,
                    QRectF((x - (ax << up)) * part, (y - (ay << up)) * part, part, part)});
                break;
            }
            // The four children at z + 1 each cover one quarter of the slot and are drawn whole
            // into it.
            if (z < mercator::maxTileZoom) {
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        const TileKey child{
                            z + 1, mercator::wrapTileX(2 * x + dx, z + 1), 2 * y + dy};
                        if (m_tiles.contains(child))
                            finer.append({child,
                                QRectF(target.x() + dx * ts / 2, target.y() + dy * ts / 2, ts / 2,
                                    ts / 2),
                                QRectF(0, 0, ts, ts)});
                    }
                }
            }
        }
    }
    pieces.append(finer);
    return pieces;
}

QSGNode *TileMap::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // Runs on the render thread while the GUI thread is blocked, which is why m_tiles and the
    // camera may be read here.
    auto *node = static_cast<TileMapNode *>(old);
    if (!node)
        node = new TileMapNode(window());
    node->background->setRect(boundingRect());

    const QList<Piece> pieces = piecesToDraw();
    int used = 0;
    for (const Piece &piece : pieces) {
        // A texture is made the first time its key is used and then reused across frames.
        // operator[] inserts an empty slot, which is removed again if creation fails.
        QSGTexture *&texture = node->textures[piece.key];
        if (!texture) {
            texture = window()->createTextureFromImage(m_tiles.value(piece.key).image);
            if (!texture) {
                node->textures.remove(piece.key);
                continue;
            }
            texture->setFiltering(QSGTexture::Linear);
        }
        QSGSimpleTextureNode *drawn;
        // Existing child nodes are reused in order and only given new targets; new nodes are added
        // after them.
        const bool fresh = used >= node->pieces.size();
        if (fresh) {
            drawn = new QSGSimpleTextureNode;
            drawn->setOwnsTexture(false);
            drawn->setFiltering(QSGTexture::Linear);
            node->pieces.append(drawn);
        } else {
            drawn = node->pieces[used];
        }
        ++used;
        drawn->setTexture(texture);
        drawn->setRect(piece.target);
        drawn->setSourceRect(piece.source);
        // Added only once it has a texture: the software renderer reads it as soon as it is in.
        if (fresh)
            node->transform->appendChildNode(drawn);
    }
    // Nodes left over from a frame that had more pieces are detached and deleted.
    while (node->pieces.size() > used) {
        QSGSimpleTextureNode *extra = node->pieces.takeLast();
        node->transform->removeChildNode(extra);
        delete extra;
    }
    // Textures of tiles that have left the cache go with them, once no node draws them.
    for (auto it = node->textures.begin(); it != node->textures.end();) {
        if (!m_tiles.contains(it.key())) {
            delete it.value();
            it = node->textures.erase(it);
        } else {
            ++it;
        }
    }

    // Pieces are in level-z pixels, so scaling by 2^(zoom − z) gives the fractional zoom: zoom
    // 12.5 at level 12 gives about 1.414. The matrix moves the origin to the item's centre, turns
    // by −bearing and then scales.
    const int z = mercator::tileZoomFor(m_zoom);
    QMatrix4x4 matrix;
    matrix.translate(float(width() / 2), float(height() / 2));
    matrix.rotate(float(-m_bearing), 0, 0, 1);
    const float scale = float(std::exp2(m_zoom - z));
    matrix.scale(scale, scale);
    node->transform->setMatrix(matrix);
    return node;
}

void TileMap::releaseResources()
{
    // The scene graph deletes the node (and with it the textures) itself.
    QQuickItem::releaseResources();
}

// ---- input

void TileMap::mousePressEvent(QMouseEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // Taking focus lets the arrow keys act next. The press only prepares a drag.
    forceActiveFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_dragging = false;
    m_pressPos = m_lastPos = event->position();
    event->accept();
}

void TileMap::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF pos = event->position();
    if (!m_dragging) {
        const int threshold = QGuiApplication::styleHints()->startDragDistance();
        // Movement shorter than the platform's drag distance does nothing. Past that distance,
        // keepMouseGrab stops an ancestor such as a Flickable from taking over the drag.
        if ((pos - m_pressPos).manhattanLength() < threshold)
            return;
        m_dragging = true;
        setKeepMouseGrab(true);
    }
    // Pans by the step since the previous event, so the first step after the threshold includes
    // the movement made below it.
    const QPointF delta = pos - m_lastPos;
    m_lastPos = pos;
    panBy(delta.x(), delta.y());
    event->accept();
}

void TileMap::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    m_dragging = false;
    setKeepMouseGrab(false);
    event->accept();
}

void TileMap::mouseUngrabEvent()
{
    // Called when another item takes the mouse grab; it resets the state as a release does.
    m_pressed = false;
    m_dragging = false;
    setKeepMouseGrab(false);
}

void TileMap::wheelEvent(QWheelEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    const QPoint angle = event->angleDelta();
    // Vertical scrolling is used, and horizontal scrolling only when there is none; 120 units make
    // one notch. Shift turns the map about the centre; otherwise it zooms around the pointer.
    const double notches = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0;
    if (event->modifiers() & Qt::ShiftModifier)
        rotateAround(viewCenter(), notches * kWheelTurnPerNotch);
    else
        zoomAround(event->position(), m_zoom + notches * kWheelZoomPerNotch);
    event->accept();
}

void TileMap::touchEvent(QTouchEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // Points still down, in the event's order. The first two decide a pinch.
    QList<QPointF> down;
    for (const QEventPoint &point : event->points()) {
        if (point.state() != QEventPoint::Released)
            down.append(point.position());
    }
    // The gesture ends on TouchEnd, on TouchCancel, or once every point has been released.
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel
        || down.isEmpty()) {
        endTouch();
        event->accept();
        return;
    }
    if (down.size() >= 2) {
        const QPointF a = down[0];
        const QPointF b = down[1];
        const QPointF mid = (a + b) / 2;
        const double spread = std::hypot(b.x() - a.x(), b.y() - a.y());
        const double angle = std::atan2(b.y() - a.y(), b.x() - a.x()) * 180.0 / std::numbers::pi;
        // The first two-finger event only records its state. Later ones pan by the midpoint's
        // move, zoom by log2 of the spread ratio and turn by the change in angle, wrapped into
        // ±180 so that crossing the atan2 seam does not spin the map. Example: a spread going from
        // 100 to 200 zooms in one level.
        if (m_pinching && m_touchSpread > 0 && spread > 0) {
            panBy(mid.x() - m_touchMid.x(), mid.y() - m_touchMid.y());
            zoomAround(mid, m_zoom + std::log2(spread / m_touchSpread));
            double turn = angle - m_touchAngle;
            if (turn > 180)
                turn -= 360;
            if (turn < -180)
                turn += 360;
            rotateAround(mid, turn);
        }
        m_pinching = true;
        m_touchMid = mid;
        m_touchSpread = spread;
        m_touchAngle = angle;
        m_touchPanning = false;
    } else {
        const QPointF p = down[0];
        // After a pinch, or at the start of a touch, the single point only becomes the reference.
        // Lifting one finger of a pinch therefore does not make the map jump.
        if (m_pinching || event->type() == QEvent::TouchBegin) {
            m_pinching = false;
            m_touchPanning = false;
            m_touchSingle = p;
        } else {
            if (!m_touchPanning) {
                const int threshold = QGuiApplication::styleHints()->startDragDistance();
                if ((p - m_touchSingle).manhattanLength() >= threshold) {
                    m_touchPanning = true;
                    // Past the drag distance the touch grab is kept, as for the mouse.
                    setKeepTouchGrab(true);
                }
            }
            if (m_touchPanning) {
                panBy(p.x() - m_touchSingle.x(), p.y() - m_touchSingle.y());
                m_touchSingle = p;
            }
        }
    }
    event->accept();
}

void TileMap::touchUngrabEvent()
{
    endTouch();
}

void TileMap::endTouch()
{
    // Clearing the spread makes the next pinch record its state before it changes the camera.
    m_pinching = false;
    m_touchPanning = false;
    m_touchSpread = 0;
    setKeepTouchGrab(false);
}

void TileMap::keyPressEvent(QKeyEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // An arrow key shows more in its direction; Left, for example, pans the content right. Shift
    // with Left or Right turns the map about the centre, plus or equals and minus zoom by a whole
    // level, and Home sets the bearing to 0. Other keys are ignored so that they reach other
    // items.
    switch (event->key()) {
    case Qt::Key_Left:
        if (shift)
            rotateAround(viewCenter(), -kKeyTurn);
        else
            panBy(kKeyPan, 0);
        break;
    case Qt::Key_Right:
        if (shift)
            rotateAround(viewCenter(), kKeyTurn);
        else
            panBy(-kKeyPan, 0);
        break;
    case Qt::Key_Up:
        panBy(0, kKeyPan);
        break;
    case Qt::Key_Down:
        panBy(0, -kKeyPan);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAround(viewCenter(), m_zoom + 1);
        break;
    case Qt::Key_Minus:
        zoomAround(viewCenter(), m_zoom - 1);
        break;
    case Qt::Key_Home:
        setBearing(0);
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

bool TileMap::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture && m_interactive) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            // A native zoom gives a relative change of scale, so log2(1 + value) turns it into
            // levels. A rotate gesture's value is passed on as degrees. Other gesture types go on
            // to QQuickItem.
            zoomAround(gesture->position(), m_zoom + std::log2(1.0 + gesture->value()));
            return true;
        case Qt::RotateNativeGesture:
            rotateAround(gesture->position(), gesture->value());
            return true;
        default:
            break;
        }
    }
    return QQuickItem::event(event);
}

// ---- markers

MapMarker::MapMarker(QQuickItem *parent)
    : QQuickItem(parent)
{
    // A parent given here was told of its child before this was a marker.
    if (auto *map = qobject_cast<TileMap *>(parent))
        map->adoptMarker(this);
}

void MapMarker::setLatitude(double latitude)
{
    // Each setter emits coordinateChanged, which the owning map connects to placeMarker. An
    // exactly equal value is skipped.
    if (latitude == m_latitude)
        return;
    m_latitude = latitude;
    Q_EMIT coordinateChanged();
}

void MapMarker::setLongitude(double longitude)
{
    if (longitude == m_longitude)
        return;
    m_longitude = longitude;
    Q_EMIT coordinateChanged();
}

} // namespace lykoro
