/*
 * Checks the map item's camera without a window. Each test builds an 800×600 TileMap through
 * makeMap, then checks fromCoordinate and coordinateAt against each other or against fixed screen
 * points. The rows in cameras_data drive both the round-trip test and the gesture test, so one set
 * of cameras covers the north-up, turned, fractional-zoom, near-180 and past-19 cases. The gesture
 * test applies a pan, a zoom and a turn in sequence to the same map. Other tests cover clamping in
 * moveTo, marker placement and the attribution child item.
 */
#include "tile_map.h"

#include <QQuickItem>
#include <QTest>
#include <cmath>

using namespace lykoro;

namespace {

// True when the straight-line distance between the points is below tolerance, so both axes are
// bounded together; e.g. (0, 0) and (0.006, 0.008) are exactly 0.01 apart and fail the default,
// because the test is strict.
bool near(QPointF a, QPointF b, double tolerance = 0.01)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) < tolerance;
}

QString text(QPointF p)
{
    // Formats a point with four decimals for failure messages, e.g. "(400.0000, 300.0000)".
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 4).arg(p.y(), 0, 'f', 4);
}

} // namespace

// The camera of the map item, without a window: where coordinates land on screen and which
// point stays put as the map is panned, zoomed and turned.
class TestTileMapCamera : public QObject {
    Q_OBJECT

private:
    // The size is set to 800×600 so the screen centre is (400, 300), the point every test expects
    // the camera's centre to land on. The bearing is set after moveTo.
    std::unique_ptr<TileMap> makeMap(double lat, double lon, double zoom, double bearing)
    {
        auto map = std::make_unique<TileMap>();
        map->setSize(QSizeF(800, 600));
        map->moveTo(lat, lon, zoom);
        map->setBearing(bearing);
        return map;
    }

private slots:
    // Shared by screenRoundTrip and gesturesKeepTheirPoint, whose _data slots call this one. The
    // rows include a longitude of 179.999, just west of 180, and a zoom of 20.5, above 19.
    void cameras_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("bearing");
        QTest::newRow("Stockholm north up") << 59.3293 << 18.0686 << 14.0 << 0.0;
        QTest::newRow("turned 30") << 59.3293 << 18.0686 << 14.0 << 30.0;
        QTest::newRow("turned 250, fractional zoom") << -33.8688 << 151.2093 << 9.37 << 250.0;
        QTest::newRow("at 180") << 10.0 << 179.999 << 5.0 << 0.0;
        QTest::newRow("scaled past 19") << 64.0 << -21.0 << 20.5 << 90.0;
    }

    // The centre is in the middle; screen to coordinate and back is the identity.
    void screenRoundTrip_data() { cameras_data(); }
    // First checks that the centre lands on the middle pixel. Then it sends two corners and one
    // off-grid point through coordinateAt and back through fromCoordinate. With a tolerance of
    // 0.01 px, any drift from a bearing or a fractional zoom shows up.
    void screenRoundTrip()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, zoom);
        QFETCH(double, bearing);
        auto map = makeMap(lat, lon, zoom, bearing);
        QVERIFY(near(map->fromCoordinate(lat, lon), QPointF(400, 300)));
        for (const QPointF p : {QPointF(0, 0), QPointF(800, 600), QPointF(123.5, 456.25)}) {
            const auto g = map->coordinateAt(p);
            const QPointF back = map->fromCoordinate(g.latitude, g.longitude);
            QVERIFY2(near(back, p), qPrintable(text(back) + QStringLiteral(" for ") + text(p)));
        }
    }

    // North lies up the screen turned by the bearing.
    void bearingTurnsTheMap_data()
    {
        QTest::addColumn<double>("bearing");
        QTest::addColumn<QPointF>("northDirection");
        QTest::newRow("0: up") << 0.0 << QPointF(0, -1);
        QTest::newRow("90: north is to the left") << 90.0 << QPointF(-1, 0);
        QTest::newRow("180: down") << 180.0 << QPointF(0, 1);
        QTest::newRow("270: right") << 270.0 << QPointF(1, 0);
    }
    // Takes a point 0.01° north of the centre, subtracts the screen centre and normalises the
    // result, so only the direction is compared. At bearing 90 the expected direction is (-1, 0),
    // so north moves to the left.
    void bearingTurnsTheMap()
    {
        QFETCH(double, bearing);
        QFETCH(QPointF, northDirection);
        auto map = makeMap(45.0, 10.0, 10.0, bearing);
        const QPointF north = map->fromCoordinate(45.01, 10.0) - QPointF(400, 300);
        const QPointF unit = north / std::hypot(north.x(), north.y());
        QVERIFY2(near(unit, northDirection, 1e-3), qPrintable(text(unit)));
    }

    // Panning moves the content with the pointer; zooming and turning keep the anchor's point.
    void gesturesKeepTheirPoint_data() { cameras_data(); }
    // Each step first reads the geographic point under the anchor (610, 140) and then applies one
    // gesture to the same map. Later steps therefore start from the camera the earlier ones left.
    // The pan by (-75, 33) must carry that point 75 px left and 33 px down. zoomAround, out by 1.3
    // levels, and rotateAround, by 40, must each leave the point under the anchor.
    void gesturesKeepTheirPoint()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, zoom);
        QFETCH(double, bearing);
        auto map = makeMap(lat, lon, zoom, bearing);
        const QPointF anchor(610, 140);

        auto g = map->coordinateAt(anchor);
        map->panBy(-75, 33);
        QVERIFY(near(map->fromCoordinate(g.latitude, g.longitude), anchor + QPointF(-75, 33)));

        g = map->coordinateAt(anchor);
        map->zoomAround(anchor, map->zoomLevel() - 1.3);
        QVERIFY(near(map->fromCoordinate(g.latitude, g.longitude), anchor));

        g = map->coordinateAt(anchor);
        map->rotateAround(anchor, 40);
        QVERIFY(near(map->fromCoordinate(g.latitude, g.longitude), anchor));
        // Turning by 40 lowers the bearing by 40, modulo 360. For the row with bearing 30: (30 -
        // 40 + 360) mod 360 = 350. For 250 the result is 210. QCOMPARE compares doubles fuzzily.
        QCOMPARE(map->bearing(), std::fmod(bearing - 40 + 360, 360.0));
    }

    // The camera stays inside the world and the zoom limits, whatever it is told.
    void limits_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("expectLat");
        QTest::addColumn<double>("expectLon");
        QTest::addColumn<double>("expectZoom");
        QTest::newRow("north of the limit")
            << 89.0 << 0.0 << 5.0 << 85.05112877980659 << 0.0 << 5.0;
        QTest::newRow("east of 180") << 0.0 << 200.0 << 5.0 << 0.0 << -160.0 << 5.0;
        QTest::newRow("too deep") << 0.0 << 0.0 << 40.0 << 0.0 << 0.0 << 21.0;
        QTest::newRow("below 0") << 0.0 << 0.0 << -2.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("not numbers") << qQNaN() << qInf() << qQNaN() << 0.0 << 0.0 << 3.0;
    }
    // Latitude 89 clamps to the Web Mercator limit. Longitude 200 wraps to -160. Zoom is held
    // between 0 and 21.
    void limits()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, zoom);
        QFETCH(double, expectLat);
        QFETCH(double, expectLon);
        QFETCH(double, expectZoom);
        // The map starts from a valid camera at (1, 1), zoom 3. The NaN row then expects latitude
        // and longitude of 0 rather than 1, and a zoom of 3, the value makeMap set.
        auto map = makeMap(1, 1, 3, 0);
        map->moveTo(lat, lon, zoom);
        QCOMPARE(map->latitude(), expectLat);
        QCOMPARE(map->longitude(), expectLon);
        QCOMPARE(map->zoomLevel(), expectZoom);
    }

    // Markers stand centred on their point and upright, and follow the camera.
    void markersFollow_data()
    {
        QTest::addColumn<double>("bearing");
        QTest::newRow("north up") << 0.0;
        QTest::newRow("turned") << 135.0;
    }
    // The marker's position is its top-left corner, so its centre is the position plus half of its
    // 40×40 size. The 0.51 px tolerance allows about half a pixel of difference. The checks after
    // panBy and after setLatitude show the marker is placed again both when the camera moves and
    // when its own coordinate changes. A rotation of 0 at bearing 135 shows it stays upright.
    void markersFollow()
    {
        QFETCH(double, bearing);
        auto map = makeMap(59.3293, 18.0686, 12.0, bearing);
        auto *marker = new MapMarker(map.get());
        marker->setSize(QSizeF(40, 40));
        marker->setLatitude(59.34);
        marker->setLongitude(18.05);
        // Reads the position afresh on each call, so every check sees the marker's current
        // placement.
        const auto centreOf = [&] { return marker->position() + QPointF(20, 20); };
        QVERIFY(near(centreOf(), map->fromCoordinate(59.34, 18.05), 0.51));
        map->panBy(50, -20);
        QVERIFY(near(centreOf(), map->fromCoordinate(59.34, 18.05), 0.51));
        marker->setLatitude(59.3);
        QVERIFY(near(centreOf(), map->fromCoordinate(59.3, 18.05), 0.51));
        QCOMPARE(marker->rotation(), 0.0);
    }

    // Uses a stack item and finds the notice by object name after setSize. The checks put its
    // right and bottom edges inside 500×400, its left edge past half the width and its top past
    // 300 px, so it sits in the bottom-right part of the map.
    void attribution()
    {
        TileMap map;
        QCOMPARE(map.attribution(), QStringLiteral("© OpenStreetMap-bidragsgivare"));
        map.setSize(QSizeF(500, 400));
        QQuickItem *notice = map.findChild<QQuickItem *>(QStringLiteral("attribution"));
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        // In the bottom right corner, inside the map.
        QVERIFY(notice->x() + notice->width() <= 500 && notice->x() > 250);
        QVERIFY(notice->y() + notice->height() <= 400 && notice->y() > 300);
    }
};

// QTEST_MAIN starts a full GUI application object, unlike the GUILESS mains of the model tests.
QTEST_MAIN(TestTileMapCamera)
#include "tst_tile_map_camera.moc"
