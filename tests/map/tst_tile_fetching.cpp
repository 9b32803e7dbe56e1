#include "outside_network.h"
#include "tile_fixture.h"
#include "tile_map.h"
#include "tile_source.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;
using mercator::TileKey;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

namespace {

QByteArray targetOf(const TileKey &key)
{
    return QStringLiteral("/%1/%2/%3.png").arg(key.z).arg(key.x).arg(key.y).toLatin1();
}

} // namespace

// The map's tiles against a local tile server: which are asked for, with what, how many at
// once, which are cancelled, and what the disk cache saves.
class TestTileFetching : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<WebFixture> m_web;
    std::unique_ptr<OutsideNetwork> m_network;
    std::unique_ptr<NetworkTileSource> m_source;

    std::unique_ptr<TileMap> makeMap(QSizeF size, double lat, double lon, double zoom)
    {
        auto map = std::make_unique<TileMap>();
        map->setSize(size);
        map->setTileSource(m_source.get());
        map->moveTo(lat, lon, zoom);
        map->refreshTiles();
        return map;
    }
    QSet<QByteArray> targets() const
    {
        QSet<QByteArray> out;
        for (const ReceivedRequest &r : m_web->received)
            out.insert(r.target);
        return out;
    }
    static QSet<QByteArray> targetsOf(const QList<TileKey> &keys)
    {
        QSet<QByteArray> out;
        for (const TileKey &k : keys)
            out.insert(targetOf(k));
        return out;
    }
    static bool allLoaded(const TileMap &map)
    {
        const QList<TileKey> wanted = map.wantedTiles();
        return std::all_of(
            wanted.cbegin(), wanted.cend(), [&](const TileKey &k) { return map.hasTile(k); });
    }

private slots:
    void init()
    {
        m_cacheDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_cacheDir->isValid());
        m_web = std::make_unique<WebFixture>();
        OutsideNetworkOptions options;
        options.cacheDirectory = m_cacheDir->path() + QStringLiteral("/outside");
        options.appVersion = QStringLiteral("3.2.1");
        m_network = std::make_unique<OutsideNetwork>(options);
        m_source = std::make_unique<NetworkTileSource>(*m_network, m_web->url(QStringLiteral("/")));
    }
    void cleanup()
    {
        m_source.reset();
        m_network.reset();
        m_web.reset();
        m_cacheDir.reset();
    }

    // The address of a tile under a base with and without a path.
    void tileUrls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("host") << "https://tile.example.org"
                              << "https://tile.example.org/14/9014/4818.png";
        QTest::newRow("trailing slash") << "https://tile.example.org/"
                                        << "https://tile.example.org/14/9014/4818.png";
        QTest::newRow("base path") << "http://127.0.0.1:8080/osm/"
                                   << "http://127.0.0.1:8080/osm/14/9014/4818.png";
    }
    void tileUrls()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        NetworkTileSource source(*m_network, QUrl(base));
        QCOMPARE(source.tileUrl({14, 9014, 4818}).toString(), url);
    }

    // A still view asks for exactly its tiles (wrapped across 180°), each once, with the map's
    // User-Agent, and draws them all.
    void viewTiles_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("corner of four at z1")
            << 0.0 << 0.0 << 1.0 << QSizeF(256, 256)
            << QStringList{"/1/0/0.png", "/1/1/0.png", "/1/0/1.png", "/1/1/1.png"};
        QTest::newRow("across 180 at z2")
            << 0.0 << 180.0 << 2.0 << QSizeF(100, 100)
            << QStringList{"/2/3/1.png", "/2/0/1.png", "/2/3/2.png", "/2/0/2.png"};
        QTest::newRow("whole world at z0 once")
            << 0.0 << 0.0 << 0.0 << QSizeF(800, 300) << QStringList{"/0/0/0.png"};
        // Above 19 the level-19 tiles are scaled: 100 px at 20.6 are 33 px of level 19.
        QTest::newRow("deeper than 19") << 59.3293 << 18.0686 << 20.6 << QSizeF(100, 100)
                                        << QStringList{"/19/288458/154187.png"};
    }
    void viewTiles()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, zoom);
        QFETCH(QSizeF, size);
        QFETCH(QStringList, expected);
        m_web->handler = numberedTiles();
        auto map = makeMap(size, lat, lon, zoom);
        QTRY_VERIFY(map->tilesComplete());
        QStringList got;
        for (const ReceivedRequest &r : m_web->received) {
            got << QString::fromLatin1(r.target);
            QCOMPARE(
                r.headers.value("user-agent"), QByteArray("LykoroTileMap/3.2.1 (com.oret.lykoro)"));
        }
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
    }

    // However many tiles are wanted, at most two requests reach the tile host at once, and the
    // rest follow as answers come back.
    void atMostTwoAtOnce()
    {
        m_web->handler = numberedTiles({}, true);
        auto map = makeMap(QSizeF(900, 700), 48.0, 11.0, 9.0);
        const int wanted = int(map->wantedTiles().size());
        QVERIFY(wanted > 6);
        QCOMPARE(map->pendingTileCount(), wanted);
        int answered = 0;
        while (answered < wanted) {
            QTRY_VERIFY(m_web->heldCount() == std::min(2, wanted - answered));
            // Nothing more arrives while two are held.
            QTest::qWait(20);
            QVERIFY2(m_web->heldCount() <= 2, qPrintable(QString::number(m_web->heldCount())));
            QVERIFY(m_web->releaseOldest());
            ++answered;
        }
        QTRY_VERIFY(map->tilesComplete());
        QCOMPARE(m_web->received.size(), wanted);
    }

    // Moving away cancels the tiles of the old view: those still waiting are never sent, those
    // in flight are dropped, and only the new view's tiles are drawn.
    void leftTilesAreCancelled()
    {
        m_web->handler = numberedTiles({}, true);
        auto map = makeMap(QSizeF(800, 600), 59.3293, 18.0686, 12.0);
        const QList<TileKey> before = map->wantedTiles();
        QTRY_COMPARE(m_web->heldCount(), 2);
        const QSet<QByteArray> sentBefore = targets();

        map->moveTo(-33.8688, 151.2093, 12.0);
        map->refreshTiles();
        const QList<TileKey> after = map->wantedTiles();
        QCOMPARE(map->pendingTileCount(), int(after.size()));
        m_web->releaseAll();
        // Each answer lets the next waiting request out; keep answering until the view is whole.
        QTRY_VERIFY((m_web->releaseAll(), map->tilesComplete()));

        const QSet<QByteArray> sent = targets();
        QCOMPARE(sent - targetsOf(after), sentBefore);
        QVERIFY((sent & targetsOf(before)) == sentBefore);
        for (const TileKey &k : before)
            QVERIFY(!map->hasTile(k));
    }

    // A second map over the same network finds fresh tiles in the disk cache; answers that may
    // not be stored, or are stale at once, are asked for again.
    void diskCache_data()
    {
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("fresh for a day") << HeaderList{{"Cache-Control", "max-age=86400"}} << false;
        QTest::newRow("no-store") << HeaderList{{"Cache-Control", "no-store"}} << true;
        QTest::newRow("no-cache") << HeaderList{{"Cache-Control", "no-cache"}} << true;
    }
    void diskCache()
    {
        QFETCH(HeaderList, headers);
        QFETCH(bool, askedAgain);
        m_web->handler = numberedTiles(headers);
        {
            auto first = makeMap(QSizeF(300, 300), 59.3293, 18.0686, 13.0);
            QTRY_VERIFY(first->tilesComplete());
        }
        const int firstCount = int(m_web->received.size());
        QVERIFY(firstCount > 0);
        auto second = makeMap(QSizeF(300, 300), 59.3293, 18.0686, 13.0);
        QTRY_VERIFY(second->tilesComplete());
        QCOMPARE(m_web->received.size() > firstCount, askedAgain);
    }

    // A tile that fails (status, or bytes that are no picture) is not drawn and not asked for
    // again while it stays in view; once it has left the view and comes back it is tried anew.
    void failedTiles_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray("down");
        QTest::newRow("not a picture") << 200 << QByteArray("<html>oops</html>");
        QTest::newRow("empty") << 200 << QByteArray();
    }
    void failedTiles()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_web->handler = [&](const ReceivedRequest &) {
            return FixtureAnswer{status, {{"Content-Type", "image/png"}}, body};
        };
        auto map = makeMap(QSizeF(200, 200), 10.0, 10.0, 5.0);
        QTRY_COMPARE(map->pendingTileCount(), 0);
        const int asked = int(m_web->received.size());
        QVERIFY(asked > 0);
        QVERIFY(!map->tilesComplete());
        map->refreshTiles();
        QCOMPARE(map->pendingTileCount(), 0);
        QTest::qWait(20);
        QCOMPARE(m_web->received.size(), asked);

        map->moveTo(-40.0, -100.0, 5.0);
        map->refreshTiles();
        map->moveTo(10.0, 10.0, 5.0);
        map->refreshTiles();
        QCOMPARE(map->pendingTileCount(), asked);
    }

    // During a pan the side of the ring just ahead of the motion is fetched too, and nothing
    // behind it or at the ring's corners.
    void ringAheadOfThePan_data()
    {
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<int>("extraColumn"); // +1: right of the view, -1: left, 0: none
        QTest::addColumn<int>("extraRow"); // +1: below, -1: above, 0: none
        // Dragging the content left shows what lies east.
        QTest::newRow("drag left") << QPointF(-30, 0) << 1 << 0;
        QTest::newRow("drag right") << QPointF(30, 0) << -1 << 0;
        QTest::newRow("drag up") << QPointF(0, -30) << 0 << 1;
        QTest::newRow("drag down and left") << QPointF(-30, 30) << 1 << -1;
    }
    void ringAheadOfThePan()
    {
        QFETCH(QPointF, drag);
        QFETCH(int, extraColumn);
        QFETCH(int, extraRow);
        m_web->handler = numberedTiles();
        auto map = makeMap(QSizeF(600, 400), 50.0, 10.0, 8.0);
        const auto still = mercator::visibleTiles(map->center(), 8.0, 0, QSizeF(600, 400));
        QCOMPARE(map->wantedTiles().size(), still.count());

        map->panBy(drag.x(), drag.y());
        map->refreshTiles();
        const auto range = mercator::visibleTiles(map->center(), 8.0, 0, QSizeF(600, 400));
        const auto ring = range.grown(1);
        for (const TileKey &k : map->wantedTiles()) {
            if (range.contains(k.x, k.y))
                continue;
            QVERIFY(ring.contains(k.x, k.y));
            const bool inColumn
                = extraColumn != 0 && k.x == (extraColumn > 0 ? range.maxX + 1 : range.minX - 1);
            const bool inRow
                = extraRow != 0 && k.y == (extraRow > 0 ? range.maxY + 1 : range.minY - 1);
            QVERIFY2(inColumn || inRow, qPrintable(QStringLiteral("%1/%2").arg(k.x).arg(k.y)));
        }
        // The side ahead as long as the view, without the ring's corners.
        int expected = range.count();
        if (extraColumn)
            expected += range.maxY - range.minY + 1;
        if (extraRow)
            expected += range.maxX - range.minX + 1;
        QCOMPARE(map->wantedTiles().size(), expected);
    }
};

QTEST_MAIN(TestTileFetching)
#include "tst_tile_fetching.moc"
