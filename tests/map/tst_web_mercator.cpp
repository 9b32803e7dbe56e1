#include "web_mercator.h"

#include <QTest>
#include <cmath>

using namespace lykoro::mercator;

Q_DECLARE_METATYPE(lykoro::mercator::TileKey)

class TestWebMercator : public QObject {
    Q_OBJECT

private slots:
    // Known points of the grid: where they land in world pixels and which tile holds them.
    void knownPoints_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("z");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<TileKey>("tile");

        QTest::newRow("null island z0") << 0.0 << 0.0 << 0 << 128.0 << 128.0 << TileKey{0, 0, 0};
        QTest::newRow("null island z1") << 0.0 << 0.0 << 1 << 256.0 << 256.0 << TileKey{1, 1, 1};
        QTest::newRow("west edge z2") << 0.0 << -180.0 << 2 << 0.0 << 512.0 << TileKey{2, 0, 2};
        QTest::newRow("north limit z3")
            << maxLatitude << 0.0 << 3 << 1024.0 << 0.0 << TileKey{3, 4, 0};
        QTest::newRow("south limit z3")
            << -maxLatitude << 0.0 << 3 << 1024.0 << 2048.0 << TileKey{3, 4, 7};
        QTest::newRow("beyond the north pole is the limit")
            << 89.9 << 0.0 << 4 << 2048.0 << 0.0 << TileKey{4, 8, 0};
        QTest::newRow("beyond the south pole is the limit")
            << -90.0 << 0.0 << 4 << 2048.0 << 4096.0 << TileKey{4, 8, 15};
        // Stockholm's tile at 14 on the public grid.
        QTest::newRow("Stockholm z14")
            << 59.3293 << 18.0686 << 14 << 2307666.45 << 1233496.84 << TileKey{14, 9014, 4818};
        QTest::newRow("east of 180 wraps for the tile")
            << 0.0 << 190.0 << 2 << 1052.44 << 512.0 << TileKey{2, 0, 2};
    }
    void knownPoints()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, z);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(TileKey, tile);
        const QPointF world = project({lat, lon}, z);
        QVERIFY2(std::abs(world.x() - x) < 1.0, qPrintable(QString::number(world.x(), 'f', 2)));
        QVERIFY2(std::abs(world.y() - y) < 1.0, qPrintable(QString::number(world.y(), 'f', 2)));
        const TileKey got = tileAt({lat, lon}, z);
        QCOMPARE(got.z, tile.z);
        QCOMPARE(got.x, tile.x);
        QCOMPARE(got.y, tile.y);
    }

    // Degrees to pixels and back at several zooms, fractional ones included.
    void roundTrip_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("zoom");
        const double zooms[] = {0, 3, 6.5, 14, 19, 21.25};
        const QPair<double, double> points[] = {{59.3293, 18.0686}, {-33.8688, 151.2093}, {0, 0},
            {85.0, -179.99}, {-85.0, 179.99}, {64.8378, -147.7164}};
        for (double zoom : zooms) {
            for (const auto &p : points)
                QTest::addRow("%g,%g at %g", p.first, p.second, zoom)
                    << p.first << p.second << zoom;
        }
    }
    void roundTrip()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, zoom);
        const GeoPoint back = unproject(project({lat, lon}, zoom), zoom);
        QVERIFY2(std::abs(back.latitude - lat) < 1e-9, qPrintable(QString::number(back.latitude)));
        QVERIFY2(
            std::abs(back.longitude - lon) < 1e-9, qPrintable(QString::number(back.longitude)));
    }

    // Pixels past the world's top and bottom come back as the limits, never as NaN.
    void unprojectClampsTheRows_data()
    {
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("lat");
        QTest::newRow("above") << -500.0 << maxLatitude;
        QTest::newRow("top") << 0.0 << maxLatitude;
        QTest::newRow("middle") << 512.0 << 0.0;
        QTest::newRow("bottom") << 1024.0 << -maxLatitude;
        QTest::newRow("below") << 99999.0 << -maxLatitude;
    }
    void unprojectClampsTheRows()
    {
        QFETCH(double, y);
        QFETCH(double, lat);
        const GeoPoint g = unproject({512, y}, 2);
        QVERIFY(std::abs(g.latitude - lat) < 1e-9);
        QCOMPARE(g.longitude, 0.0);
    }

    void wrapping_data()
    {
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("wrapped");
        QTest::newRow("inside") << 18.0 << 18.0;
        QTest::newRow("180 is -180") << 180.0 << -180.0;
        QTest::newRow("east of 180") << 190.0 << -170.0;
        QTest::newRow("far west") << -540.0 << -180.0;
        QTest::newRow("two turns") << 738.5 << 18.5;
        QTest::newRow("not a number") << qQNaN() << 0.0;
    }
    void wrapping()
    {
        QFETCH(double, lon);
        QFETCH(double, wrapped);
        QCOMPARE(wrapLongitude(lon), wrapped);
    }

    void tileColumnsWrap_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("wrapped");
        QTest::newRow("inside") << 3 << 2 << 3;
        QTest::newRow("one past") << 4 << 2 << 0;
        QTest::newRow("one before") << -1 << 2 << 3;
        QTest::newRow("far before") << -9 << 2 << 3;
        QTest::newRow("z0") << 5 << 0 << 0;
    }
    void tileColumnsWrap()
    {
        QFETCH(int, x);
        QFETCH(int, z);
        QFETCH(int, wrapped);
        QCOMPARE(wrapTileX(x, z), wrapped);
    }

    // The nearest tile level is drawn; deeper than 19 the level-19 tiles are scaled.
    void tileZoom_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("z");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("6.4") << 6.4 << 6;
        QTest::newRow("6.6") << 6.6 << 7;
        QTest::newRow("19") << 19.0 << 19;
        QTest::newRow("20.7 uses 19") << 20.7 << 19;
        QTest::newRow("below 0") << -3.0 << 0;
        QTest::newRow("not a number") << qQNaN() << 0;
    }
    void tileZoom()
    {
        QFETCH(double, zoom);
        QFETCH(int, z);
        QCOMPARE(tileZoomFor(zoom), z);
    }

    // The tiles a view covers, turned or not, at the edges of the world and beyond it.
    void visibleRange_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("bearing");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QList<int>>("range"); // z, minX, maxX, minY, maxY

        // Centre at the corner of four tiles at z1: a 256 view covers all four.
        QTest::newRow("z1 centre")
            << 0.0 << 0.0 << 1.0 << 0.0 << QSizeF(256, 256) << QList<int>{1, 0, 1, 0, 1};
        // A view smaller than a tile still needs the four tiles at its centre's corner.
        QTest::newRow("small view at a corner")
            << 0.0 << 0.0 << 2.0 << 0.0 << QSizeF(100, 100) << QList<int>{2, 1, 2, 1, 2};
        // Rows are limited to the world; columns run past it to be wrapped.
        QTest::newRow("north edge") << maxLatitude << -180.0 << 2.0 << 0.0 << QSizeF(300, 300)
                                    << QList<int>{2, -1, 0, 0, 0};
        // A quarter turn swaps width and height.
        QTest::newRow("turned 90")
            << 0.0 << 0.0 << 3.0 << 90.0 << QSizeF(1000, 200) << QList<int>{3, 3, 4, 2, 5};
        // Half a level above: tiles of the nearest level, the view in their pixels.
        QTest::newRow("fractional")
            << 0.0 << 0.0 << 3.4 << 0.0 << QSizeF(512, 512) << QList<int>{3, 3, 4, 3, 4};
    }
    void visibleRange()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, zoom);
        QFETCH(double, bearing);
        QFETCH(QSizeF, size);
        QFETCH(QList<int>, range);
        const TileRange r = visibleTiles({lat, lon}, zoom, bearing, size);
        QCOMPARE((QList<int>{r.z, r.minX, r.maxX, r.minY, r.maxY}), range);
    }

    void grownRangeStaysInTheRows()
    {
        const TileRange r = TileRange{2, 0, 1, 0, 3}.grown(1);
        QCOMPARE((QList<int>{r.minX, r.maxX, r.minY, r.maxY}), (QList<int>{-1, 2, 0, 3}));
        QCOMPARE(TileRange{}.grown(1).count(), 0);
    }
};

QTEST_APPLESS_MAIN(TestWebMercator)
#include "tst_web_mercator.moc"
