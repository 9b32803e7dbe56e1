/*
 * Converts between coordinates and world pixels of the web-Mercator grid at any zoom, and works
 * out which tiles a turned view covers. project and unproject both size the world with worldSize,
 * so the two directions agree at the same fractional zoom. The tile functions work at whole
 * levels. visibleTiles combines the two: it picks the level with tileZoomFor, scales the view to
 * that level and takes the turned view's bounding box around the projected centre.
 */
#include "web_mercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lykoro::mercator {

double worldSize(double zoom)
{
    // For example, zoom 1.5 gives 256 * 2^1.5, about 724.1 pixels.
    return tileSize * std::exp2(zoom);
}

double clampLatitude(double latitude)
{
    if (!std::isfinite(latitude))
        return 0;
    return std::clamp(latitude, -maxLatitude, maxLatitude);
}

double wrapLongitude(double longitude)
{
    if (!std::isfinite(longitude))
        return 0;
    // fmod keeps the sign of its first argument, so negatives need the correction: 190 gives 10 -
    // 180 = -170, -190 gives -10 + 360 - 180 = 170, and 180 maps to -180.
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

QPointF project(GeoPoint point, double zoom)
{
    const double size = worldSize(zoom);
    const double lon = std::isfinite(point.longitude) ? point.longitude : 0.0;
    const double phi = clampLatitude(point.latitude) * std::numbers::pi / 180.0;
    const double x = (lon + 180.0) / 360.0 * size;
    // The equator gives log(1) = 0 and so y = size / 2; at maxLatitude the log term reaches pi and
    // y reaches 0. The clamp absorbs rounding at either edge.
    const double y
        = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0 * size;
    return {x, std::clamp(y, 0.0, size)};
}

GeoPoint unproject(QPointF world, double zoom)
{
    const double size = worldSize(zoom);
    const double y = std::clamp(world.y(), 0.0, size);
    const double n = std::numbers::pi * (1.0 - 2.0 * y / size);
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    // The longitude is not wrapped, so an x past the world's right edge gives a longitude past
    // 180, matching project.
    return {clampLatitude(lat), world.x() / size * 360.0 - 180.0};
}

int tilesPerSide(int z)
{
    // The clamp keeps the shift within int; 1 << 31 would overflow.
    return 1 << std::clamp(z, 0, 30);
}

TileKey tileAt(GeoPoint point, int z)
{
    const QPointF world = project({point.latitude, wrapLongitude(point.longitude)}, z);
    const int last = tilesPerSide(z) - 1;
    // The southern limit projects to y = size exactly, whose floor would be one row past the grid;
    // the clamp puts it in the last row.
    return {z, std::clamp(int(std::floor(world.x() / tileSize)), 0, last),
        std::clamp(int(std::floor(world.y() / tileSize)), 0, last)};
}

int wrapTileX(int x, int z)
{
    const int n = tilesPerSide(z);
    // C++ % keeps the sign of x, so wrapTileX(-1, 2) is -1 % 4 = -1, then 3.
    const int wrapped = x % n;
    return wrapped < 0 ? wrapped + n : wrapped;
}

int tileZoomFor(double zoom)
{
    if (!std::isfinite(zoom))
        return minTileZoom;
    // lround rounds halves away from zero: 2.5 draws with level 3 tiles, and 20.2 is limited to
    // 19.
    return std::clamp(int(std::lround(zoom)), minTileZoom, maxTileZoom);
}

TileRange TileRange::grown(int ring) const
{
    TileRange out = *this;
    // Without this check an empty range grown by 1 (minX 0, maxX -1) would become columns -1 to 0
    // and count as non-empty. Columns are not limited because they wrap.
    if (count() == 0)
        return out;
    out.minX -= ring;
    out.maxX += ring;
    out.minY = std::max(0, minY - ring);
    out.maxY = std::min(tilesPerSide(z) - 1, maxY + ring);
    return out;
}

TileRange visibleTiles(GeoPoint center, double zoom, double bearingDegrees, QSizeF size)
{
    TileRange range;
    range.z = tileZoomFor(zoom);
    if (size.isEmpty() || !std::isfinite(zoom))
        return range;
    // Work in pixels of the tile level: the view's pixels scaled by 2^(z - zoom).
    const double scale = std::exp2(range.z - zoom);
    const double turn = bearingDegrees * std::numbers::pi / 180.0;
    // The absolute values give the bounding box of the turned rectangle at any quadrant; at
    // bearing 90 the width and height swap.
    const double c = std::abs(std::cos(turn));
    const double s = std::abs(std::sin(turn));
    const double halfW = (size.width() * c + size.height() * s) / 2.0 * scale;
    const double halfH = (size.width() * s + size.height() * c) / 2.0 * scale;
    const QPointF mid = project(center, range.z);
    const int last = tilesPerSide(range.z) - 1;
    range.minX = int(std::floor((mid.x() - halfW) / tileSize));
    range.maxX = int(std::floor((mid.x() + halfW) / tileSize));
    range.minY = std::max(0, int(std::floor((mid.y() - halfH) / tileSize)));
    range.maxY = std::min(last, int(std::floor((mid.y() + halfH) / tileSize)));
    // No view needs more copies of a small world than fit across it.
    const int across = tilesPerSide(range.z);
    // At most three copies of the world are kept, centred on the centre's column: with 4 columns
    // per side and centre column 2, minX = 2 - 4 - 2 = -4 and maxX = 7.
    if (range.maxX - range.minX + 1 > across * 3) {
        const int centre = int(std::floor(mid.x() / tileSize));
        range.minX = centre - across - across / 2;
        range.maxX = range.minX + across * 3 - 1;
    }
    return range;
}

} // namespace lykoro::mercator
