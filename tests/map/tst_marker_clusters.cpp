#include "marker_clusters.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>

using namespace lykoro;

using Groups = QList<QList<int>>;

namespace {

Groups membersOf(const QList<MarkerCluster> &clusters)
{
    Groups out;
    for (const MarkerCluster &c : clusters)
        out.append(c.members);
    return out;
}

} // namespace

class TestMarkerClusters : public QObject {
    Q_OBJECT

private slots:
    void groups_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("distance");
        QTest::addColumn<Groups>("groups");

        QTest::newRow("none") << QList<QPointF>{} << 40.0 << Groups{};
        QTest::newRow("one") << QList<QPointF>{{5, 5}} << 40.0 << Groups{{0}};
        QTest::newRow("apart stay alone") << QList<QPointF>{{0, 0}, {40, 0}, {0, 40}, {100, 100}}
                                          << 40.0 << Groups{{0}, {1}, {2}, {3}};
        QTest::newRow("closer than a pin join")
            << QList<QPointF>{{0, 0}, {39.9, 0}} << 40.0 << Groups{{0, 1}};
        QTest::newRow("same place")
            << QList<QPointF>{{7, 7}, {7, 7}, {7, 7}} << 40.0 << Groups{{0, 1, 2}};
        // Across a cell border the neighbour is still found; exactly a pin apart is apart.
        QTest::newRow("across cells")
            << QList<QPointF>{{39, 39}, {41, 41}, {79, 39}} << 40.0 << Groups{{0, 1}, {2}};
        // A chain: the third is too far from the first group's first point, so it starts its own
        // group; the drawn markers (0 and 2) are 60 apart.
        QTest::newRow("chain") << QList<QPointF>{{0, 0}, {30, 0}, {60, 0}} << 40.0
                               << Groups{{0, 1}, {2}};
        // A point between two groups joins the nearer.
        QTest::newRow("nearest group")
            << QList<QPointF>{{0, 0}, {50, 0}, {30, 0}} << 40.0 << Groups{{0}, {1, 2}};
        QTest::newRow("not finite left out")
            << QList<QPointF>{{qQNaN(), 0}, {0, 0}, {0, qInf()}} << 40.0 << Groups{{1}};
        QTest::newRow("no distance: all alone")
            << QList<QPointF>{{0, 0}, {0, 0}} << 0.0 << Groups{{0}, {1}};
        QTest::newRow("negative coordinates") << QList<QPointF>{{-1000, -1000}, {-1010, -995},
            {-900, -1000}} << 40.0 << Groups{{0, 1}, {2}};
    }
    void groups()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(double, distance);
        QFETCH(Groups, groups);
        const QList<MarkerCluster> clusters = clusterMarkers(points, distance);
        QCOMPARE(membersOf(clusters), groups);
        for (const MarkerCluster &c : clusters)
            QCOMPARE(c.position, points[c.members.first()]);
    }

    // On many random points: drawn markers never overlap, every point is in exactly one group,
    // and a point with no neighbour closer than the distance is alone.
    void invariants_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("spread");
        QTest::newRow("300 dense") << 300 << 400.0;
        QTest::newRow("300 sparse") << 300 << 20000.0;
        QTest::newRow("50 clumped") << 50 << 60.0;
    }
    void invariants()
    {
        QFETCH(int, count);
        QFETCH(double, spread);
        QRandomGenerator random(count * 7919 + int(spread));
        QList<QPointF> points;
        for (int i = 0; i < count; ++i)
            points.append({random.generateDouble() * spread, random.generateDouble() * spread});
        const double d = 40;
        const QList<MarkerCluster> clusters = clusterMarkers(points, d);

        QList<int> seen(count, 0);
        for (const MarkerCluster &c : clusters) {
            for (int m : c.members) {
                ++seen[m];
                QVERIFY(QLineF(points[m], c.position).length() < d || m == c.members.first());
            }
        }
        QVERIFY(std::all_of(seen.cbegin(), seen.cend(), [](int n) { return n == 1; }));
        for (int i = 0; i < clusters.size(); ++i) {
            for (int j = i + 1; j < clusters.size(); ++j)
                QVERIFY(QLineF(clusters[i].position, clusters[j].position).length() >= d);
        }
        for (int i = 0; i < count; ++i) {
            bool lonely = true;
            for (int j = 0; j < count && lonely; ++j)
                lonely = i == j || QLineF(points[i], points[j]).length() >= d;
            if (!lonely)
                continue;
            const auto own = std::find_if(clusters.cbegin(), clusters.cend(),
                [i](const MarkerCluster &c) { return c.members.contains(i); });
            QCOMPARE(own->members, QList<int>{i});
        }
    }

    void closestPair_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("distance");
        QTest::newRow("none") << QList<QPointF>{} << qInf();
        QTest::newRow("one") << QList<QPointF>{{1, 1}} << qInf();
        QTest::newRow("three") << QList<QPointF>{{0, 0}, {3, 4}, {10, 0}} << 5.0;
        QTest::newRow("same place") << QList<QPointF>{{2, 2}, {9, 9}, {2, 2}} << 0.0;
    }
    void closestPair()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(double, distance);
        QCOMPARE(closestPairDistance(points), distance);
    }
};

QTEST_APPLESS_MAIN(TestMarkerClusters)
#include "tst_marker_clusters.moc"
