/*
 * Groups screen points in their input order. Each finite point joins the nearest existing group
 * whose first point is closer than minDistance, or it starts a new group. Candidate groups are
 * found through a hash from grid cells to the groups whose first point lies in that cell. A
 * minDistance that is not positive puts every finite point in a group of its own.
 * closestPairDistance works on its own and compares every pair directly.
 */
#include "marker_clusters.h"

#include <QHash>
#include <cmath>
#include <limits>

namespace lykoro {

namespace {

// Grid cell coordinates: the floor of a position divided by the cell size. Equality and qHash let
// a cell key a QHash.
struct Cell {
    qint64 x;
    qint64 y;
    bool operator==(const Cell &) const = default;
};

size_t qHash(const Cell &cell, size_t seed = 0) noexcept
{
    return qHashMulti(seed, cell.x, cell.y);
}

// Example: size 40 and point (95, -10) give cell (2, -1), since floor(2.375) is 2 and floor(-0.25)
// is -1. Using floor rather than truncation keeps small negative coordinates out of cell 0.
Cell cellOf(QPointF p, double size)
{
    return {qint64(std::floor(p.x() / size)), qint64(std::floor(p.y() / size))};
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

QList<MarkerCluster> clusterMarkers(const QList<QPointF> &points, double minDistance)
{
    QList<MarkerCluster> clusters;
    // The negated test also catches NaN, which compares false with everything. In that case no
    // grouping is done.
    if (!(minDistance > 0)) {
        for (int i = 0; i < points.size(); ++i) {
            if (std::isfinite(points[i].x()) && std::isfinite(points[i].y()))
                clusters.append({{i}, points[i]});
        }
        return clusters;
    }
    // Groups by the cell of their first point; a point can only join a group whose first point
    // is in its own cell or one of the eight around it.
    QHash<Cell, QList<int>> groupsInCell;
    for (int i = 0; i < points.size(); ++i) {
        const QPointF p = points[i];
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        // Cells are as wide as minDistance, so any group's first point within minDistance lies in
        // this cell or in one of the eight around it.
        const Cell home = cellOf(p, minDistance);
        int best = -1;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (qint64 dx = -1; dx <= 1; ++dx) {
            for (qint64 dy = -1; dy <= 1; ++dy) {
                const auto found = groupsInCell.constFind(Cell{home.x + dx, home.y + dy});
                if (found == groupsInCell.constEnd())
                    continue;
                for (int g : *found) {
                    const double d = distance(p, clusters[g].position);
                    // Ties go to the older group, so the result depends only on the order.
                    if (d < minDistance && (d < bestDistance || (d == bestDistance && g < best))) {
                        best = g;
                        bestDistance = d;
                    }
                }
            }
        }
        if (best >= 0) {
            clusters[best].members.append(i);
        } else {
            // Only a new group's first point is entered in the grid; later members are not. A
            // group's reach therefore stays centred on its first point, which is also where the
            // group is drawn.
            groupsInCell[home].append(int(clusters.size()));
            clusters.append({{i}, p});
        }
    }
    return clusters;
}

// Compares every pair, so the work grows with the square of the number of points.
double closestPairDistance(const QList<QPointF> &points)
{
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < points.size(); ++i) {
        for (int j = i + 1; j < points.size(); ++j)
            best = std::min(best, distance(points[i], points[j]));
    }
    return best;
}

} // namespace lykoro
