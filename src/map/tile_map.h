#pragma once

#include "tile_source.h"
#include "web_mercator.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

class MapMarker;

// A slippy map of 256-pixel web-Mercator raster tiles with markers. The camera is a centre, a
// zoom (fractional; levels beyond the deepest tiles scale those up) and a bearing (the compass
// direction at the top of the view). Drag pans, the wheel zooms around the pointer (with Shift
// it turns the map), two fingers pan, pinch and turn, and with focus the arrow keys pan, + and
// - zoom, Shift+Left/Right turn and Home turns north up again.
//
// MapMarker children stand at their coordinates, upright whatever the bearing. Tiles come from
// the tile source (by default the one of the engine's services): those in view first, nearest
// the centre first, plus the ring just ahead of a pan; a tile that leaves that set has its
// request cancelled. The attribution stays in the bottom right corner.
class TileMap : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY centerChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY centerChanged)
    Q_PROPERTY(double zoomLevel READ zoomLevel WRITE setZoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(double bearing READ bearing WRITE setBearing NOTIFY bearingChanged)
    Q_PROPERTY(double minimumZoomLevel READ minimumZoomLevel WRITE setMinimumZoomLevel NOTIFY
            zoomLimitsChanged)
    Q_PROPERTY(double maximumZoomLevel READ maximumZoomLevel WRITE setMaximumZoomLevel NOTIFY
            zoomLimitsChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)
    Q_PROPERTY(
        lykoro::TileSource *tileSource READ tileSource WRITE setTileSource NOTIFY tileSourceChanged)
    Q_PROPERTY(QString attribution READ attribution CONSTANT)
    // How far up from the bottom edge the licence notice reaches: overlays at the bottom keep
    // above it, so the notice stays readable.
    Q_PROPERTY(double attributionSpace READ attributionSpace CONSTANT)
    // Tiles drawn at their own level over the whole view (for tests and the gallery).
    Q_PROPERTY(bool tilesComplete READ tilesComplete NOTIFY tilesCompleteChanged)

public:
    static constexpr int maxCachedTiles = 160;

    explicit TileMap(QQuickItem *parent = nullptr);
    ~TileMap() override;

    static QString defaultAttribution();

    double latitude() const { return m_center.latitude; }
    double longitude() const { return m_center.longitude; }
    mercator::GeoPoint center() const { return m_center; }
    double zoomLevel() const { return m_zoom; }
    double bearing() const { return m_bearing; }
    double minimumZoomLevel() const { return m_minZoom; }
    double maximumZoomLevel() const { return m_maxZoom; }
    bool interactive() const { return m_interactive; }
    TileSource *tileSource() const { return m_source; }
    QString attribution() const { return defaultAttribution(); }
    double attributionSpace() const;
    bool tilesComplete() const { return m_tilesComplete; }

    void setLatitude(double latitude);
    void setLongitude(double longitude);
    void setZoomLevel(double zoom);
    void setBearing(double degrees);
    void setMinimumZoomLevel(double zoom);
    void setMaximumZoomLevel(double zoom);
    void setInteractive(bool interactive);
    void setTileSource(TileSource *source);

    // Moves the camera at once, without animation; the bearing stays.
    Q_INVOKABLE void moveTo(double latitude, double longitude, double zoom);
    // Moves the map by a distance on screen (the content follows the pointer).
    Q_INVOKABLE void panBy(double dx, double dy);
    // Zooms keeping the point under `anchor` (item pixels) in place.
    Q_INVOKABLE void zoomAround(QPointF anchor, double zoom);
    // Turns the map by `degrees` clockwise keeping the point under `anchor` in place.
    Q_INVOKABLE void rotateAround(QPointF anchor, double degrees);
    // Where a coordinate is in item pixels (the copy of the world nearest the centre).
    Q_INVOKABLE QPointF fromCoordinate(double latitude, double longitude) const;
    // The coordinate under an item pixel, as { latitude, longitude }.
    Q_INVOKABLE QVariantMap toCoordinate(QPointF point) const;
    mercator::GeoPoint coordinateAt(QPointF point) const;

    // The tiles of the current view and the ones fetched around it, in the order asked for.
    QList<mercator::TileKey> wantedTiles() const { return m_wanted; }
    // Works out the tiles the view needs now: fetches the missing ones, cancels the others.
    // Runs before each frame; public so that a test can drive it without a window.
    void refreshTiles();
    // Whether a tile is decoded and kept.
    bool hasTile(mercator::TileKey key) const { return m_tiles.contains(key); }
    int pendingTileCount() const { return int(m_jobs.size()); }

Q_SIGNALS:
    void centerChanged();
    void zoomLevelChanged();
    void bearingChanged();
    void zoomLimitsChanged();
    void interactiveChanged();
    void tileSourceChanged();
    void tilesCompleteChanged();
    // Any part of the camera changed.
    void cameraChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void releaseResources() override;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent *event) override;
    void touchEvent(QTouchEvent *event) override;
    void touchUngrabEvent() override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Tile {
        QImage image;
        quint64 lastUsed = 0;
    };
    // One piece of a tile to draw: a whole tile, or part of a coarser one standing in for it.
    struct Piece {
        mercator::TileKey key;
        QRectF target; // in pixels of the drawn level, relative to the view centre
        QRectF source; // in the tile's pixels
    };

    void setCamera(mercator::GeoPoint center, double zoom, double bearing);
    QPointF viewCenter() const { return {width() / 2.0, height() / 2.0}; }
    // The centre's world pixels at the current zoom.
    QPointF centerWorld() const;
    void cameraMoved();
    void adoptMarker(MapMarker *marker);
    void placeMarker(MapMarker *marker) const;
    void placeMarkers();
    void noteMotion(QPointF screenDelta);
    void onTileReady(TileJob *job, const QImage &image);
    void onTileFailed(TileJob *job);
    void trimCache();
    QList<Piece> piecesToDraw();
    void setTilesComplete(bool complete);
    void endTouch();

    mercator::GeoPoint m_center{0, 0};
    double m_zoom = 2;
    double m_bearing = 0;
    double m_minZoom = 0;
    double m_maxZoom = 21;
    bool m_interactive = true;
    QPointer<TileSource> m_source;
    bool m_sourceSetByUser = false;

    QHash<mercator::TileKey, Tile> m_tiles;
    QHash<mercator::TileKey, TileJob *> m_jobs;
    // The order the jobs were made in.
    QHash<const TileJob *, quint64> m_jobSerials;
    quint64 m_jobCounter = 0;
    QSet<mercator::TileKey> m_failed;
    QList<mercator::TileKey> m_wanted;
    QSet<mercator::TileKey> m_visible;
    quint64 m_useCounter = 0;
    bool m_tilesComplete = false;
    // The screen direction of the latest pan, for fetching the ring ahead of it.
    QPointF m_motion;

    QList<QPointer<MapMarker>> m_markers;
    QQuickItem *m_attribution = nullptr;

    // Pointer state.
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_lastPos;
    QPointF m_pressPos;
    // Two-finger state: the previous midpoint, spread and angle.
    bool m_pinching = false;
    QPointF m_touchMid;
    double m_touchSpread = 0;
    double m_touchAngle = 0;
    QPointF m_touchSingle;
    bool m_touchPanning = false;

    friend class TileMapNode;
    friend class MapMarker;
};

// An item that stands on a TileMap at a coordinate, its centre on the point, upright.
class MapMarker : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY coordinateChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY coordinateChanged)

public:
    explicit MapMarker(QQuickItem *parent = nullptr);

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    void setLatitude(double latitude);
    void setLongitude(double longitude);

Q_SIGNALS:
    void coordinateChanged();

private:
    double m_latitude = 0;
    double m_longitude = 0;
};

} // namespace lykoro
