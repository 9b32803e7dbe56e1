#pragma once

#include <QHashFunctions>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtGlobal>

namespace lykoro::mercator {

// The standard web-Mercator (EPSG:3857) raster grid: at zoom z the world is a square of
// 256 * 2^z pixels, x growing east from longitude -180, y growing south from the northern
// limit, cut into 256-pixel tiles numbered from the top left.
inline constexpr int tileSize = 256;
// The latitude where the square world ends (atan(sinh(pi))).
inline constexpr double maxLatitude = 85.05112877980659;
// Tiles exist for these levels; deeper views scale the deepest tiles up.
inline constexpr int minTileZoom = 0;
inline constexpr int maxTileZoom = 19;

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoPoint &) const = default;
};

// One tile of the grid. x and y lie in [0, 2^z).
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey &) const = default;
};

inline size_t qHash(const TileKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.z, key.x, key.y);
}

// The side of the world square in pixels at a (possibly fractional) zoom.
double worldSize(double zoom);
// Latitude limited to the square world; a value that is not finite becomes 0.
double clampLatitude(double latitude);
// Longitude brought into [-180, 180).
double wrapLongitude(double longitude);

// World pixels of a point at a zoom: latitude clamped, longitude taken as given (so that a
// point east of 180 lies beyond the right edge; wrap first for the canonical copy).
QPointF project(GeoPoint point, double zoom);
// The point at world pixels; y is clamped to the world, the longitude is not wrapped.
GeoPoint unproject(QPointF world, double zoom);

// The number of tiles along one side at a tile zoom.
int tilesPerSide(int z);
// The tile holding a point at a tile zoom (clamped to the grid).
TileKey tileAt(GeoPoint point, int z);
// A tile column brought into [0, 2^z) (the grid repeats east and west).
int wrapTileX(int x, int z);
// The tile zoom used to draw a view at `zoom`: the nearest level, within the tile levels.
int tileZoomFor(double zoom);

// The tiles a view needs: a rectangle of tile columns and rows at zoom z (columns may run
// past the grid's edges, to be wrapped; rows are limited to the grid).
struct TileRange {
    int z = 0;
    int minX = 0;
    int maxX = -1;
    int minY = 0;
    int maxY = -1;
    bool contains(int x, int y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
    int count() const
    {
        return maxX < minX || maxY < minY ? 0 : (maxX - minX + 1) * (maxY - minY + 1);
    }
    // The same range grown by `ring` tiles on every side (rows kept within the grid).
    TileRange grown(int ring) const;
};

// The tiles covering a view of `size` pixels centred on `center` at `zoom`, turned by
// `bearingDegrees` (the bounding box of the turned view).
TileRange visibleTiles(GeoPoint center, double zoom, double bearingDegrees, QSizeF size);

} // namespace lykoro::mercator
