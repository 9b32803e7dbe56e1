#include "feed_repo.h"
#include "feed_test_support.h"
#include "map_screen.h"
#include "map_test_support.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "wire_recorder.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <cmath>

using namespace lykoro;
using namespace lykoro::test;

namespace {

QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonValue coordinate(double value)
{
    return std::isnan(value) ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

// The post ids drawn as lone pins and those inside groups.
QStringList pinnedIds(const MapController &map)
{
    QStringList ids;
    for (const Post &post : map.markerModel().pinned())
        ids << post.id();
    return ids;
}

} // namespace

// The map's controller against the real local server (through a relay that can cut the post
// read), with a location service the test steers.
class TestMapController : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    std::unique_ptr<WireRecorder> m_wire;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<LocalMapServices> m_local;
    std::unique_ptr<ServiceRegistry> m_services;
    QString m_annaId;
    QString m_annaToken;

    QueuedPositions &positions()
    {
        m_services->get<LocationHelper>();
        return *m_local->positions;
    }
    bool addPost(const QString &id, double lat, double lon, bool trashed = false)
    {
        return insertRows(m_server, m_annaToken, QStringLiteral("posts"),
            {postRow(id, m_annaId, QStringLiteral("2025-05-01T10:00:00Z"), trashed, coordinate(lat),
                coordinate(lon))});
    }
    std::unique_ptr<MapController> loaded()
    {
        auto map = std::make_unique<MapController>(*m_services);
        await(map->loadTask());
        return map;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
        m_client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        signInClient(*m_client, m_server, QStringLiteral("anna@example.com"));
        const auto session = m_client->auth().currentSession();
        QVERIFY(session);
        m_annaId = session->user.id;
        m_annaToken = session->accessToken;
    }
    void init()
    {
        m_local = std::make_unique<LocalMapServices>();
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
        m_local->install(*m_services);
    }
    void cleanup()
    {
        m_wire->cutRequestsTo({});
        m_services.reset();
        m_local.reset();
    }
    void cleanupTestCase() { m_client.reset(); }

    // A post gets a pin only with both coordinates, and only while it is out of the trash.
    void pins_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("both") << 59.33 << 18.07 << false << true;
        QTest::newRow("zero is a place") << 0.0 << 0.0 << false << true;
        QTest::newRow("latitude only") << 59.33 << qQNaN() << false << false;
        QTest::newRow("longitude only") << qQNaN() << 18.07 << false << false;
        QTest::newRow("neither") << qQNaN() << qQNaN() << false << false;
        QTest::newRow("in the trash") << 59.33 << 18.07 << true << false;
    }
    void pins()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(bool, trashed);
        QFETCH(bool, pinned);
        const QString id = freshId();
        QVERIFY(addPost(id, lat, lon, trashed));
        auto map = loaded();
        QVERIFY(!map->loading());
        QCOMPARE(pinnedIds(*map).contains(id), pinned);
        if (!pinned)
            return;
        // At the deepest zoom every pin stands alone, at its own point.
        map->setViewZoom(MapController::maxZoom);
        const auto &rows = map->markerModel().rows();
        const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const auto &r) {
            return map->markerModel().pinned()[r.members.first()].id() == id;
        });
        QVERIFY(row != rows.cend());
        QCOMPARE(row->members.size(), 1);
        QCOMPARE(row->latitude, lat);
        QCOMPARE(row->longitude, lon);
        const QModelIndex index = map->markers()->index(int(row - rows.cbegin()), 0);
        QCOMPARE(index.data(MapMarkerModel::KindRole).toString(), QStringLiteral("pin"));
        QCOMPARE(index.data(MapMarkerModel::PostRole).value<Post>().id(), id);
    }

    // Posts and position are asked for together; the map opens on the position at 14, or on
    // central Stockholm at 6 without one.
    void initialCamera_data()
    {
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("zoom");
        QTest::newRow("own position") << true << 57.7089 << 11.9746 << 14.0;
        QTest::newRow("no position") << false << 59.3293 << 18.0686 << 6.0;
    }
    void initialCamera()
    {
        QFETCH(bool, found);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, zoom);
        if (found)
            positions().fallback = QGeoCoordinate(57.7089, 11.9746);
        MapController map(*m_services);
        QVERIFY(map.loading());
        m_wire->clear();
        QCoro::Task<> load = map.loadTask();
        // The position was asked for before the posts' answer could have come.
        QCOMPARE(positions().positionRequests, 1);
        QVERIFY(map.loading());
        await(std::move(load));
        QVERIFY(!m_wire->requestsTo(QStringLiteral("/rest/v1/posts")).isEmpty());
        QVERIFY(!map.loading());
        QCOMPARE(map.hasOwnPosition(), found);
        QCOMPARE(map.startLatitude(), lat);
        QCOMPARE(map.startLongitude(), lon);
        QCOMPARE(map.startZoom(), zoom);
    }

    // A failed post read ends loading with no pins, no position (even one that was found) and
    // no message.
    void failedPostsShowNothing()
    {
        QVERIFY(addPost(freshId(), 59.33, 18.07));
        positions().fallback = QGeoCoordinate(57.7089, 11.9746);
        m_wire->cutRequestsTo([](const QByteArray &target) { return target.contains("/posts"); });
        MapController map(*m_services);
        QSignalSpy unavailable(&map, &MapController::positionUnavailable);
        await(map.loadTask());
        QVERIFY(!map.loading());
        QCOMPARE(map.pinCount(), 0);
        QCOMPARE(map.markers()->rowCount(), 0);
        QVERIFY(!map.hasOwnPosition());
        QCOMPARE(map.startZoom(), 6.0);
        QCOMPARE(unavailable.count(), 0);
    }

    // "Min plats": a position is stored and the camera asked to move there at 15; no position
    // leaves everything as it was and says so once.
    void recenter_data()
    {
        QTest::addColumn<bool>("hadPosition");
        QTest::addColumn<bool>("found");
        QTest::newRow("found, none before") << false << true;
        QTest::newRow("found, one before") << true << true;
        QTest::newRow("not found, none before") << false << false;
        QTest::newRow("not found, one before") << true << false;
    }
    void recenter()
    {
        QFETCH(bool, hadPosition);
        QFETCH(bool, found);
        if (hadPosition)
            positions().queued.push_back(QGeoCoordinate(55.6050, 13.0038));
        else
            positions().queued.push_back(std::nullopt);
        auto map = loaded();
        QCOMPARE(map->hasOwnPosition(), hadPosition);
        QSignalSpy moves(map.get(), &MapController::moveCamera);
        QSignalSpy unavailable(map.get(), &MapController::positionUnavailable);
        QSignalSpy positionChanges(map.get(), &MapController::ownPositionChanged);
        if (found)
            positions().queued.push_back(QGeoCoordinate(65.5848, 22.1547));
        else
            positions().queued.push_back(std::nullopt);
        await(map->recenterTask());
        QCOMPARE(unavailable.count(), found ? 0 : 1);
        QCOMPARE(moves.count(), found ? 1 : 0);
        QCOMPARE(positionChanges.count(), found ? 1 : 0);
        if (found) {
            QCOMPARE(moves.first(), (QVariantList{65.5848, 22.1547, 15.0}));
            QCOMPARE(map->ownLatitude(), 65.5848);
            QCOMPARE(map->ownLongitude(), 22.1547);
        } else {
            QCOMPARE(map->hasOwnPosition(), hadPosition);
            if (hadPosition)
                QCOMPARE(map->ownLatitude(), 55.6050);
        }
    }

    // A position found by "Min plats" while still loading is where the map opens, when the
    // load itself finds none.
    void recenterWhileLoading()
    {
        positions().queued = {std::nullopt, QGeoCoordinate(63.8258, 20.2630)};
        MapController map(*m_services);
        QCoro::Task<> load = map.loadTask();
        QCoro::Task<> recenter = map.recenterTask();
        await(std::move(load));
        await(std::move(recenter));
        QVERIFY(!map.loading());
        QVERIFY(map.hasOwnPosition());
        QCOMPARE(map.startLatitude(), 63.8258);
        QCOMPARE(map.startZoom(), 14.0);
    }

    // A controller closed while waiting changes nothing afterwards and does not crash.
    void closedWhileLoading()
    {
        auto map = std::make_unique<MapController>(*m_services);
        QCoro::Task<> load = map->loadTask();
        QCoro::Task<> recenter = map->recenterTask();
        map.reset();
        await(std::move(load));
        await(std::move(recenter));
    }

    // Pins closer than a pin's size on screen are one group; the group's target zoom shows them
    // apart; at the deepest zoom nothing is grouped.
    void groups_data()
    {
        QTest::addColumn<QList<QPointF>>("places"); // lat, lon
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("apartRows"); // rows once zoomed to the first group's target
        // About 100 m apart: one spot at 6, apart from about 15 on.
        QTest::newRow("two near") << QList<QPointF>{{61.0, 15.0}, {61.0009, 15.0}} << 6.0 << 1 << 2;
        QTest::newRow("three on one spot")
            << QList<QPointF>{{62.0, 16.0}, {62.0, 16.0}, {62.0, 16.0}} << 8.0 << 1 << 3;
        QTest::newRow("far apart stay alone")
            << QList<QPointF>{{59.0, 11.0}, {68.0, 21.0}} << 4.0 << 2 << 2;
    }
    void groups()
    {
        QFETCH(QList<QPointF>, places);
        QFETCH(double, zoom);
        QFETCH(int, rows);
        QFETCH(int, apartRows);
        // Only this row's posts in the table.
        m_server.send("DELETE", QStringLiteral("/rest/v1/posts?user_id=eq.") + m_annaId, {},
            m_server.headers(m_annaToken));
        for (const QPointF &p : places)
            QVERIFY(addPost(freshId(), p.x(), p.y()));
        auto map = loaded();
        QCOMPARE(map->pinCount(), places.size());
        map->setViewZoom(zoom);
        QCOMPARE(map->markers()->rowCount(), rows);
        const QVariantMap target = map->clusterTarget(0, 800, 600);
        if (rows == places.size()) {
            QVERIFY(target.isEmpty());
            return;
        }
        QCOMPARE(
            map->markers()->index(0, 0).data(MapMarkerModel::CountRole).toInt(), places.size());
        QVERIFY(target.value(QStringLiteral("zoom")).toDouble() > zoom);
        map->setViewZoom(target.value(QStringLiteral("zoom")).toDouble());
        QCOMPARE(map->markers()->rowCount(), apartRows);
    }
};

QTEST_MAIN(TestMapController)
#include "tst_map_controller.moc"
