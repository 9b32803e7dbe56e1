#pragma once

#include <QList>
#include <QPointF>

namespace lykoro {

// One group of markers drawn as one: the first member is the marker the group was started by,
// and the group is drawn at its position.
struct MarkerCluster {
    QList<int> members; // indices into the clustered points, in their order
    QPointF position;
    bool operator==(const MarkerCluster &) const = default;
};

// Groups points (in screen-scale pixels) that lie closer than `minDistance` to a group's first
// point, in the points' order: each point joins the nearest group started within that distance,
// or starts a group of its own. Points that are not finite are left out. A grid of cells of
// `minDistance` keeps the search to neighbouring cells, so the work grows with the number of
// points, not its square. The groups' first points are at least `minDistance` apart, so no two
// drawn markers overlap, and a point with no other point that close stays alone.
QList<MarkerCluster> clusterMarkers(const QList<QPointF> &points, double minDistance);

// The smallest pairwise distance among the given points (infinity for fewer than two).
double closestPairDistance(const QList<QPointF> &points);

} // namespace lykoro
