// Prints, each against a reference measured in the same run:
// 1. grouping 300 pins that would overlap (the grid search) against the same rule comparing
//    every pin with every group; exits non-zero when the two disagree;
// 2. the frame time of panning a 1280x800 map with 300 markers against frames of the same map
//    redrawn standing still (median and 99th percentile of each);
// 3. the tiles asked for during a pan across the screen against the tiles that came into view.
// Run it under a (virtual) display for the GL scene graph: QT_QPA_PLATFORM=offscreen draws in
// software.

#include "marker_clusters.h"
#include "tile_map.h"
#include "tile_source.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace lykoro;

namespace {

constexpr int pins = 300;
constexpr int runs = 41;
constexpr int frames = 240;

// The reference: each pin against every group made so far.
QList<MarkerCluster> allPairs(const QList<QPointF> &points, double d)
{
    QList<MarkerCluster> out;
    for (int i = 0; i < points.size(); ++i) {
        int best = -1;
        double bestDistance = d;
        for (int g = 0; g < out.size(); ++g) {
            const double dist = QLineF(points[i], out[g].position).length();
            if (dist < bestDistance) {
                best = g;
                bestDistance = dist;
            }
        }
        if (best >= 0)
            out[best].members.append(i);
        else
            out.append({{i}, points[i]});
    }
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::ceil(v.size() * 0.99)) - 1)];
}

// Tiles of one plain colour, answered on the next turn of the event loop; counts the asks.
class CountingTiles : public TileSource {
public:
    int asked = 0;
    TileJob *fetch(mercator::TileKey key, QObject *parent) override
    {
        ++asked;
        auto *job = new TileJob(key, parent);
        QImage image(256, 256, QImage::Format_RGBX8888);
        image.fill(QColor::fromHsv((key.x * 37 + key.y * 71) % 360, 30, 230));
        QMetaObject::invokeMethod(
            job, [job, image] { Q_EMIT job->ready(image); }, Qt::QueuedConnection);
        return job;
    }
};

// Runs the event loop until the window has shown one more frame.
double frameMs(QQuickWindow &window, const std::function<void()> &change)
{
    bool swapped = false;
    const auto connection
        = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    QElapsedTimer timer;
    timer.start();
    change();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);

    // 1. Grouping.
    QRandomGenerator random(20240518);
    QList<QPointF> points;
    for (int i = 0; i < pins; ++i)
        points.append({random.generateDouble() * 1500, random.generateDouble() * 1000});
    std::vector<double> grid, reference;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const auto a = clusterMarkers(points, 40);
        grid.push_back(t.nsecsElapsed() / 1e3);
        t.restart();
        const auto b = allPairs(points, 40);
        reference.push_back(t.nsecsElapsed() / 1e3);
        if (a != b) {
            std::fprintf(stderr, "bench_map: the grid groups differ from the reference's\n");
            return 1;
        }
    }
    const double g = median(grid);
    const double ref = median(reference);
    std::printf("group %d pins: grid %.1f us, every pair (reference) %.1f us, ratio %.2f\n", pins,
        g, ref, g / ref);

    // 2. Frames.
    QQuickWindow window;
    window.resize(1280, 800);
    CountingTiles tiles;
    auto *map = new TileMap(window.contentItem());
    map->setSize(QSizeF(1280, 800));
    map->setTileSource(&tiles);
    map->moveTo(59.3293, 18.0686, 12.3);
    for (int i = 0; i < pins; ++i) {
        auto *marker = new MapMarker(map);
        marker->setSize(QSizeF(40, 40));
        marker->setFlag(QQuickItem::ItemHasContents, false);
        const QPointF p = points[i];
        marker->setLatitude(59.25 + p.y() / 1000 * 0.17);
        marker->setLongitude(17.9 + p.x() / 1500 * 0.35);
    }
    window.show();
    // Let the first tiles arrive.
    for (int i = 0; i < 30; ++i)
        frameMs(window, [&] { window.update(); });

    std::vector<double> still, pan;
    for (int i = 0; i < frames; ++i) {
        still.push_back(frameMs(window, [&] { window.update(); }));
        pan.push_back(
            frameMs(window, [&] { map->panBy(i % 80 < 40 ? -6 : 6, 2.5 * (i % 2 ? 1 : -1)); }));
    }
    std::printf("frame with 300 markers: pan median %.2f ms, p99 %.2f ms; still (reference) "
                "median %.2f ms, p99 %.2f ms; ratio of medians %.2f\n",
        median(pan), percentile99(pan), median(still), percentile99(still),
        median(pan) / median(still));

    // 3. Tile requests during a pan across the screen, 8 px a frame.
    map->moveTo(57.7089, 11.9746, 13);
    for (int i = 0; i < 10; ++i)
        frameMs(window, [&] { window.update(); });
    QSet<mercator::TileKey> seen;
    auto noteVisible = [&] {
        const auto range = mercator::visibleTiles(
            map->center(), map->zoomLevel(), map->bearing(), QSizeF(map->width(), map->height()));
        for (int y = range.minY; y <= range.maxY; ++y)
            for (int x = range.minX; x <= range.maxX; ++x)
                seen.insert({range.z, mercator::wrapTileX(x, range.z), y});
    };
    const int askedBefore = tiles.asked;
    map->moveTo(48.8566, 2.3522, 13);
    noteVisible();
    for (int moved = 0; moved < 1280; moved += 8) {
        frameMs(window, [&] { map->panBy(-8, 0); });
        noteVisible();
    }
    for (int i = 0; i < 10; ++i)
        frameMs(window, [&] { window.update(); });
    const int asked = tiles.asked - askedBefore;
    std::printf("pan across the screen: %d tiles asked for, %d came into view (reference), "
                "ratio %.2f\n",
        asked, int(seen.size()), double(asked) / seen.size());
    return 0;
}
