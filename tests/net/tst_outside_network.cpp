/*
 * Qt Test suite that drives OutsideNetwork against a local WebFixture server and checks
 * per-service user agents, disk-cache handling, per-host request lanes, Nominatim's one-second
 * gate and how failures end. init gives every test function and data row a fresh temporary cache
 * directory and fixture. Each test builds a network with makeNetwork and installs a handler lambda
 * that picks the fixture's answer. Answers marked hold keep a request in flight until
 * releaseOldest or releaseAll. hits and passMarker then let a test count what reached the server
 * only after nothing else is still on its way.
 */
#include "manual_time_source.h"
#include "outside_network.h"
#include "web_fixture.h"

#include <QAbstractNetworkCache>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Lets OutsideService serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(lykoro::OutsideService)

class TestOutsideNetwork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void userAgentPerService_data();
    void userAgentPerService();
    void cacheFollowsHeaders_data();
    void cacheFollowsHeaders();
    void staleEntryIsRevalidated();
    void cacheLoadControl_data();
    void cacheLoadControl();
    void perHostLimitQueuesInOrder_data();
    void perHostLimitQueuesInOrder();
    void deletedRepliesLeaveTheLane();
    void awaitedLikeAnyReply_data();
    void awaitedLikeAnyReply();
    void nominatimGate_data();
    void nominatimGate();
    void failuresEndCleanly_data();
    void failuresEndCleanly();

private:
    // An empty time pointer is passed on unchanged in the options. Tests that need Nominatim's
    // gate to move pass a ManualTimeSource instead.
    std::unique_ptr<OutsideNetwork> makeNetwork(std::shared_ptr<TimeSource> time = {});
    // Counts requests the fixture received whose target matches exactly. The target includes any
    // query string, as in "/search?q=2".
    int hits(const QByteArray &target) const;
    // Waits until a request sent after everything before it has reached the fixture, so a
    // count taken afterwards includes whatever the network was going to send.
    void passMarker();
    // Returns true once the reply has finished, waiting at most ten seconds for its finished
    // signal.
    static bool waitFinished(QNetworkReply *reply);

    // Recreated by init for every test and data row, so cache entries survive only within one
    // test. staleEntryIsRevalidated relies on this when a second network reopens the same
    // directory.
    std::unique_ptr<QTemporaryDir> m_cacheDir;
    std::unique_ptr<WebFixture> m_web;
    // A manager outside OutsideNetwork, so marker requests skip its lanes, gates and cache.
    QNetworkAccessManager m_plain;
};

void TestOutsideNetwork::init()
{
    m_cacheDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_cacheDir->isValid());
    m_web = std::make_unique<WebFixture>();
}

void TestOutsideNetwork::cleanup()
{
    m_web.reset();
    m_cacheDir.reset();
}

std::unique_ptr<OutsideNetwork> TestOutsideNetwork::makeNetwork(std::shared_ptr<TimeSource> time)
{
    OutsideNetworkOptions options;
    // The cache lives in a subdirectory of the per-test temporary directory, so every test starts
    // with an empty cache.
    options.cacheDirectory = m_cacheDir->path() + QStringLiteral("/outside");
    // This version is what the tile and image user agents are expected to carry.
    options.appVersion = QStringLiteral("3.2.1");
    options.time = std::move(time);
    return std::make_unique<OutsideNetwork>(options);
}

int TestOutsideNetwork::hits(const QByteArray &target) const
{
    int count = 0;
    for (const auto &request : m_web->received)
        count += request.target == target ? 1 : 0;
    return count;
}

void TestOutsideNetwork::passMarker()
{
    const int before = hits("/marker");
    // The reply is deleted when the function returns, which is only after it has finished.
    std::unique_ptr<QNetworkReply> reply(m_plain.get(QNetworkRequest(m_web->url("/marker"))));
    // QTRY_COMPARE keeps the event loop turning while it polls, so the network's own queued work
    // also runs during the wait.
    QTRY_COMPARE(hits("/marker"), before + 1);
    QTRY_VERIFY(reply->isFinished());
}

bool TestOutsideNetwork::waitFinished(QNetworkReply *reply)
{
    // A reply that is already finished never emits finished again, so waiting on the spy would
    // only run out the ten seconds.
    if (!reply->isFinished()) {
        QSignalSpy spy(reply, &QNetworkReply::finished);
        if (!spy.wait(10000))
            return false;
    }
    return reply->isFinished();
}

void TestOutsideNetwork::userAgentPerService_data()
{
    // Tiles and images carry the version given in makeNetwork. Nominatim, Photon and Overpass
    // carry one fixed string.
    QTest::addColumn<OutsideService>("service");
    QTest::addColumn<QByteArray>("agent");
    QTest::newRow("tiles") << OutsideService::MapTiles
                           << QByteArray("LykoroTileMap/3.2.1 (com.oret.lykoro)");
    QTest::newRow("nominatim") << OutsideService::Nominatim
                               << QByteArray("LykoroApp/1.0 (upptäckts-app)");
    QTest::newRow("photon") << OutsideService::Photon
                            << QByteArray("LykoroApp/1.0 (upptäckts-app)");
    QTest::newRow("overpass") << OutsideService::Overpass
                              << QByteArray("LykoroApp/1.0 (upptäckts-app)");
    QTest::newRow("images") << OutsideService::QmlImages
                            << QByteArray("Lykoro/3.2.1 (com.oret.lykoro)");
}

void TestOutsideNetwork::userAgentPerService()
{
    QFETCH(OutsideService, service);
    QFETCH(QByteArray, agent);
    // Without a driven clock, the second Nominatim request would sit behind the gate.
    auto clock = std::make_shared<ManualTimeSource>();
    auto network = makeNetwork(clock);
    m_web->handler = [](const ReceivedRequest &) { return FixtureAnswer{200, {}, "ok"}; };

    // Through get() with a bare address, and through a request the caller extended (a second
    // later, so that Nominatim's gate lets it through).
    std::unique_ptr<QNetworkReply> plain(network->get(service, m_web->url("/a")));
    QVERIFY(waitFinished(plain.get()));
    // Exactly one second, the same step that lets the second request out in nominatimGate's "a
    // second" row.
    clock->advance(1000);
    QNetworkRequest extended = network->request(service, m_web->url("/b"));
    extended.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    std::unique_ptr<QNetworkReply> posted(network->post(service, extended, "data=1"));
    QVERIFY(waitFinished(posted.get()));

    QCOMPARE(plain->error(), QNetworkReply::NoError);
    QCOMPARE(plain->readAll(), QByteArray("ok"));
    // Exactly two requests: neither one was repeated or retried.
    QCOMPARE(m_web->received.size(), 2);
    for (const auto &request : m_web->received)
        QCOMPARE(request.headers.value("user-agent"), agent);
    QCOMPARE(m_web->received.at(1).method, QByteArray("POST"));
    QCOMPARE(m_web->received.at(1).body, QByteArray("data=1"));
}

void TestOutsideNetwork::cacheFollowsHeaders_data()
{
    QTest::addColumn<HeaderList>("headers");
    QTest::addColumn<bool>("secondReachesServer");
    QTest::addColumn<QByteArray>("conditionalHeader"); // sent with the second request
    QTest::addColumn<bool>("stored");

    // Dates come from the wall clock, the same clock these tests use when moving a cache entry's
    // expiry.
    const QByteArray inAnHour = WebFixture::httpDate(QDateTime::currentDateTimeUtc().addSecs(3600));
    const QByteArray anHourAgo
        = WebFixture::httpDate(QDateTime::currentDateTimeUtc().addSecs(-3600));
    const QByteArray aDayAgo = WebFixture::httpDate(QDateTime::currentDateTimeUtc().addDays(-1));

    // Columns: whether the second request reaches the server, which validator it must carry, and
    // whether the first answer was stored at all.
    QTest::newRow("max-age fresh")
        << HeaderList{{"Cache-Control", "max-age=3600"}} << false << QByteArray() << true;
    QTest::newRow("expires later")
        << HeaderList{{"Expires", inAnHour}} << false << QByteArray() << true;
    // The ETag is present, but nothing is stored, so the second request goes out without
    // If-None-Match.
    QTest::newRow("no-store") << HeaderList{{"Cache-Control", "no-store"}, {"ETag", "\"v1\""}}
                              << true << QByteArray() << false;
    QTest::newRow("max-age 0 with etag")
        << HeaderList{{"Cache-Control", "max-age=0"}, {"ETag", "\"v1\""}} << true
        << QByteArray("if-none-match") << true;
    QTest::newRow("no-cache with etag")
        << HeaderList{{"Cache-Control", "no-cache"}, {"ETag", "\"v1\""}} << true
        << QByteArray("if-none-match") << true;
    QTest::newRow("expired with last-modified")
        << HeaderList{{"Expires", anHourAgo}, {"Last-Modified", aDayAgo}} << true
        << QByteArray("if-modified-since") << true;
}

void TestOutsideNetwork::cacheFollowsHeaders()
{
    QFETCH(HeaderList, headers);
    QFETCH(bool, secondReachesServer);
    QFETCH(QByteArray, conditionalHeader);
    QFETCH(bool, stored);

    // Any conditional request gets 304 with the same headers, whichever validator it carries.
    // Anything else gets the full 200.
    m_web->handler = [headers](const ReceivedRequest &request) {
        if (request.headers.value("if-none-match") == "\"v1\""
            || request.headers.contains("if-modified-since"))
            return FixtureAnswer{304, headers, {}};
        return FixtureAnswer{200, headers, "tile bytes"};
    };
    auto network = makeNetwork();
    const QUrl url = m_web->url("/14/9000/4000.png");

    std::unique_ptr<QNetworkReply> first(network->get(OutsideService::MapTiles, url));
    QVERIFY(waitFinished(first.get()));
    QCOMPARE(first->readAll(), QByteArray("tile bytes"));
    QCOMPARE(first->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), false);
    // A valid metadata entry shows that the cache kept the first answer.
    QCOMPARE(network->manager()->cache()->metaData(url).isValid(), stored);

    std::unique_ptr<QNetworkReply> second(network->get(OutsideService::MapTiles, url));
    QVERIFY(waitFinished(second.get()));
    QCOMPARE(second->error(), QNetworkReply::NoError);
    // When a 304 comes back, the reply still reports 200 and serves the stored body.
    QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(second->readAll(), QByteArray("tile bytes"));
    QCOMPARE(hits(url.path().toUtf8()), secondReachesServer ? 2 : 1);
    // A stored entry marks the second reply as coming from the cache, even when the server was
    // asked to revalidate it.
    QCOMPARE(second->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), stored);
    // Rows that name a validator require it. A row that reaches the server without one, such as
    // no-store, must send neither.
    if (!conditionalHeader.isEmpty())
        QVERIFY(m_web->received.last().headers.contains(conditionalHeader));
    else if (secondReachesServer) {
        QVERIFY(!m_web->received.last().headers.contains("if-none-match"));
        QVERIFY(!m_web->received.last().headers.contains("if-modified-since"));
    }
}

void TestOutsideNetwork::staleEntryIsRevalidated()
{
    // With max-age an hour, the entry starts fresh. The test then makes it stale by moving its
    // expiry back.
    const HeaderList headers{{"Cache-Control", "max-age=3600"}, {"ETag", "\"t7\""}};
    m_web->handler = [headers](const ReceivedRequest &request) {
        if (request.headers.value("if-none-match") == "\"t7\"")
            return FixtureAnswer{304, headers, {}};
        return FixtureAnswer{200, headers, "the tile"};
    };
    const QUrl url = m_web->url("/3/4/5.png");
    {
        auto network = makeNetwork();
        std::unique_ptr<QNetworkReply> first(network->get(OutsideService::MapTiles, url));
        QVERIFY(waitFinished(first.get()));
        QCOMPARE(hits("/3/4/5.png"), 1);

        // The hour passes: the entry's expiry is moved into the past.
        QAbstractNetworkCache *cache = network->manager()->cache();
        QNetworkCacheMetaData meta = cache->metaData(url);
        QVERIFY(meta.isValid());
        // One minute in the past is enough to make the entry stale.
        meta.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-60));
        cache->updateMetaData(meta);

        std::unique_ptr<QNetworkReply> stale(network->get(OutsideService::MapTiles, url));
        QVERIFY(waitFinished(stale.get()));
        QCOMPARE(hits("/3/4/5.png"), 2);
        // The stale request revalidates with the stored ETag instead of fetching again
        // unconditionally.
        QCOMPARE(m_web->received.last().headers.value("if-none-match"), QByteArray("\"t7\""));
        QCOMPARE(stale->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(stale->readAll(), QByteArray("the tile"));
    }
    // The 304 renewed the entry on disk: a new start serves it without asking.
    auto restarted = makeNetwork();
    std::unique_ptr<QNetworkReply> again(restarted->get(OutsideService::MapTiles, url));
    QVERIFY(waitFinished(again.get()));
    QCOMPARE(again->readAll(), QByteArray("the tile"));
    // The count is still two, so the restarted network sent nothing.
    QCOMPARE(hits("/3/4/5.png"), 2);
}

void TestOutsideNetwork::cacheLoadControl_data()
{
    // What a caller's load control does to a fresh and then to an expired entry: whether the
    // request reaches the server, and whether it asks If-None-Match.
    QTest::addColumn<int>("control");
    QTest::addColumn<bool>("freshAsks");
    QTest::addColumn<bool>("staleAsks");
    QTest::addColumn<bool>("staleConditional");
    // PreferNetwork and PreferCache both serve a fresh entry without asking and revalidate a stale
    // one. AlwaysNetwork asks every time, unconditionally. AlwaysCache never asks, even when
    // stale.
    QTest::newRow("prefer network") << int(QNetworkRequest::PreferNetwork) << false << true << true;
    QTest::newRow("prefer cache") << int(QNetworkRequest::PreferCache) << false << true << true;
    QTest::newRow("always network") << int(QNetworkRequest::AlwaysNetwork) << true << true << false;
    QTest::newRow("always cache") << int(QNetworkRequest::AlwaysCache) << false << false << false;
}

void TestOutsideNetwork::cacheLoadControl()
{
    QFETCH(int, control);
    QFETCH(bool, freshAsks);
    QFETCH(bool, staleAsks);
    QFETCH(bool, staleConditional);
    const HeaderList headers{{"Cache-Control", "max-age=3600"}, {"ETag", "\"e1\""}};
    m_web->handler = [headers](const ReceivedRequest &request) {
        if (request.headers.value("if-none-match") == "\"e1\"")
            return FixtureAnswer{304, headers, {}};
        return FixtureAnswer{200, headers, "body"};
    };
    auto network = makeNetwork();
    const QUrl url = m_web->url("/img");
    std::unique_ptr<QNetworkReply> first(network->get(OutsideService::QmlImages, url));
    QVERIFY(waitFinished(first.get()));
    QCOMPARE(hits("/img"), 1);

    // The request is built through the network, so it carries the service's own headers before the
    // load control is set. The same request is reused for both the fresh and the stale fetch.
    QNetworkRequest request = network->request(OutsideService::QmlImages, url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, control);
    std::unique_ptr<QNetworkReply> fresh(network->get(OutsideService::QmlImages, request));
    QVERIFY(waitFinished(fresh.get()));
    QCOMPARE(fresh->readAll(), QByteArray("body"));
    QCOMPARE(hits("/img"), freshAsks ? 2 : 1);

    QAbstractNetworkCache *cache = network->manager()->cache();
    QNetworkCacheMetaData meta = cache->metaData(url);
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(-60));
    cache->updateMetaData(meta);
    // The fresh fetch may already have added a hit, so the stale fetch is counted from here.
    const int before = hits("/img");
    std::unique_ptr<QNetworkReply> stale(network->get(OutsideService::QmlImages, request));
    QVERIFY(waitFinished(stale.get()));
    QCOMPARE(stale->error(), QNetworkReply::NoError);
    QCOMPARE(stale->readAll(), QByteArray("body"));
    QCOMPARE(hits("/img"), before + (staleAsks ? 1 : 0));
    if (staleAsks)
        QCOMPARE(m_web->received.last().headers.contains("if-none-match"), staleConditional);
}

void TestOutsideNetwork::perHostLimitQueuesInOrder_data()
{
    QTest::addColumn<OutsideService>("service");
    QTest::addColumn<int>("limit");
    // A limit of zero leaves the policy alone and checks that the tile default is two.
    QTest::newRow("tiles, default two") << OutsideService::MapTiles << 0;
    QTest::newRow("overpass, one") << OutsideService::Overpass << 1;
    QTest::newRow("images, three") << OutsideService::QmlImages << 3;
}

void TestOutsideNetwork::perHostLimitQueuesInOrder()
{
    QFETCH(OutsideService, service);
    QFETCH(int, limit);
    auto network = makeNetwork();
    if (limit > 0) {
        // The policy is read, changed and written back, so only maxPerHost differs.
        ServicePolicy policy = network->policy(service);
        policy.maxPerHost = limit;
        network->setPolicy(service, policy);
    } else {
        limit = network->policy(service).maxPerHost;
        QCOMPARE(limit, 2);
    }
    m_web->handler = [](const ReceivedRequest &request) {
        // no-store keeps the cache from answering. The body echoes the target so each reply can be
        // matched to its request, and /r/ answers are held to keep the lane full.
        FixtureAnswer answer{200, {{"Cache-Control", "no-store"}}, request.target};
        answer.hold = request.target.startsWith("/r/");
        return answer;
    };

    // Two more than the limit wait; the first of them is aborted while waiting.
    const int total = limit + 2;
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (int i = 0; i < total; ++i)
        replies.emplace_back(network->get(service, m_web->url(QStringLiteral("/r/%1").arg(i))));
    QTRY_COMPARE(m_web->heldCount(), limit);
    // Held stays at the limit after the marker, so no waiting request slipped out.
    passMarker();
    QCOMPARE(m_web->heldCount(), limit);
    // Lanes are counted per host, so the root URL stands for every path on the fixture.
    QCOMPARE(network->inFlight(service, m_web->url("/")), limit);
    QCOMPARE(network->waiting(service, m_web->url("/")), 2);

    // Another service on the same host has its own limit.
    std::unique_ptr<QNetworkReply> other(network->get(
        service == OutsideService::Photon ? OutsideService::MapTiles : OutsideService::Photon,
        m_web->url("/other")));
    QVERIFY(waitFinished(other.get()));
    QCOMPARE(other->error(), QNetworkReply::NoError);

    // The index equal to the limit is the first request still waiting.
    QNetworkReply *aborted = replies.at(limit).get();
    QSignalSpy abortedFinished(aborted, &QNetworkReply::finished);
    aborted->abort();
    // finished has fired already, inside abort, with no event loop turned.
    QCOMPARE(abortedFinished.size(), 1);
    QVERIFY(aborted->isFinished());
    QCOMPARE(aborted->error(), QNetworkReply::OperationCanceledError);

    // Each answer lets the next waiting request out, in the order they were made.
    QVERIFY(m_web->releaseOldest());
    QTRY_COMPARE(m_web->heldCount(), limit);
    m_web->releaseAll();
    for (auto &reply : replies)
        QVERIFY(waitFinished(reply.get()));
    passMarker();

    QList<QByteArray> sent;
    for (const auto &request : m_web->received)
        if (request.target.startsWith("/r/"))
            sent.append(request.target);
    // For limit 1, the expected order is /r/0 then /r/2, with /r/1 missing because it was aborted.
    QList<QByteArray> expected;
    for (int i = 0; i < total; ++i)
        if (i != limit)
            expected.append("/r/" + QByteArray::number(i));
    QCOMPARE(sent, expected);
    for (int i = 0; i < total; ++i) {
        if (i == limit)
            continue;
        QCOMPARE(replies[i]->error(), QNetworkReply::NoError);
        QCOMPARE(replies[i]->readAll(), "/r/" + QByteArray::number(i));
    }
    // With everything answered, the lane ends empty.
    QCOMPARE(network->inFlight(service, m_web->url("/")), 0);
    QCOMPARE(network->waiting(service, m_web->url("/")), 0);
}

void TestOutsideNetwork::deletedRepliesLeaveTheLane()
{
    // A view that drops its requests (a map panned away) deletes the replies instead of
    // aborting them: a deleted waiting reply is never sent, a deleted sent one frees its place.
    auto network = makeNetwork();
    m_web->handler = [](const ReceivedRequest &request) {
        FixtureAnswer answer{200, {{"Cache-Control", "no-store"}}, request.target};
        answer.hold = request.target.startsWith("/d/");
        return answer;
    };
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    // Four tile requests against the default limit of two: /d/0 and /d/1 go out, /d/2 and /d/3
    // wait.
    for (int i = 0; i < 4; ++i)
        replies.emplace_back(
            network->get(OutsideService::MapTiles, m_web->url(QStringLiteral("/d/%1").arg(i))));
    QTRY_COMPARE(m_web->heldCount(), 2);

    // Deleting the waiting /d/2 drops it from the queue at once, without the event loop turning.
    replies[2].reset();
    QCOMPARE(network->waiting(OutsideService::MapTiles, m_web->url("/")), 1);
    // Deleting the sent /d/0 frees its place, so /d/3 goes out. The fixture still holds /d/0's
    // answer, which is why the held count reaches three while only two are in flight.
    replies[0].reset();
    QTRY_COMPARE(m_web->heldCount(), 3);
    QCOMPARE(m_web->received.last().target, QByteArray("/d/3"));
    QCOMPARE(network->inFlight(OutsideService::MapTiles, m_web->url("/")), 2);
    QCOMPARE(network->waiting(OutsideService::MapTiles, m_web->url("/")), 0);

    m_web->releaseAll();
    // Only the surviving replies are read. The other two were deleted.
    for (const int i : {1, 3}) {
        QVERIFY(waitFinished(replies[i].get()));
        QCOMPARE(replies[i]->readAll(), "/d/" + QByteArray::number(i));
    }
    passMarker();
    // The deleted waiting request never reached the server.
    for (const auto &request : m_web->received)
        QVERIFY(request.target != "/d/2");
}

namespace {
// Resumes once the reply has finished and turns any error into the body "error", so each row
// compares a single value.
QCoro::Task<QByteArray> fetchBody(QNetworkReply *reply)
{
    co_await reply;
    co_return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray("error");
}
} // namespace

void TestOutsideNetwork::awaitedLikeAnyReply_data()
{
    QTest::addColumn<bool>("queued"); // behind the lane's full set of requests
    QTest::addColumn<bool>("abortFirst");
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("sent at once") << false << false << QByteArray("/w/x");
    QTest::newRow("sent after waiting") << true << false << QByteArray("/w/x");
    QTest::newRow("aborted while waiting") << true << true << QByteArray("error");
}

void TestOutsideNetwork::awaitedLikeAnyReply()
{
    QFETCH(bool, queued);
    QFETCH(bool, abortFirst);
    QFETCH(QByteArray, result);
    auto network = makeNetwork();
    m_web->handler = [](const ReceivedRequest &request) {
        FixtureAnswer answer{200, {{"Cache-Control", "no-store"}}, request.target};
        answer.hold = request.target.startsWith("/busy");
        return answer;
    };
    std::vector<std::unique_ptr<QNetworkReply>> busy;
    // Two held /busy requests fill the tile lane, so /w/x has to wait in the queue.
    if (queued) {
        for (int i = 0; i < 2; ++i)
            busy.emplace_back(network->get(OutsideService::MapTiles, m_web->url("/busy")));
        QTRY_COMPARE(m_web->heldCount(), 2);
    }
    std::unique_ptr<QNetworkReply> reply(
        network->get(OutsideService::MapTiles, m_web->url("/w/x")));
    // Aborting before the wait: fetchBody sees a reply that has already ended with an error.
    if (abortFirst)
        reply->abort();
    // The held answers go out from inside the wait, once the coroutine is suspended.
    QMetaObject::invokeMethod(
        m_web.get(), [this] { m_web->releaseAll(); }, Qt::QueuedConnection);
    // waitFor turns the event loop until the task completes. In queued rows, /w/x leaves the lane
    // only after a held /busy answer is released.
    QCOMPARE(QCoro::waitFor(fetchBody(reply.get())), result);
}

void TestOutsideNetwork::nominatimGate_data()
{
    // The first request is in flight for `busy` ms of the driven clock; then the second is made
    // and the clock moves on by `after` ms.
    QTest::addColumn<int>("busy");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("secondSent");
    // The second request goes out once busy plus after reaches 1000 ms. For example, 700 + 300 is
    // sent while 700 + 299 is not, so the gate counts from when the first request was made, not
    // from when it was answered.
    QTest::newRow("at once") << 0 << 0 << false;
    QTest::newRow("just under a second") << 0 << 999 << false;
    QTest::newRow("a second") << 0 << 1000 << true;
    QTest::newRow("slow first answer counts") << 700 << 300 << true;
    QTest::newRow("slow first answer, too soon") << 700 << 299 << false;
    QTest::newRow("first answer slower than a second") << 1500 << 0 << true;
}

void TestOutsideNetwork::nominatimGate()
{
    QFETCH(int, busy);
    QFETCH(int, after);
    QFETCH(bool, secondSent);
    auto clock = std::make_shared<ManualTimeSource>();
    auto network = makeNetwork(clock);
    m_web->handler = [](const ReceivedRequest &request) {
        FixtureAnswer answer{200, {{"Cache-Control", "no-store"}}, "[]"};
        answer.hold = request.target.startsWith("/search");
        return answer;
    };

    std::unique_ptr<QNetworkReply> first(
        network->get(OutsideService::Nominatim, m_web->url("/search?q=1")));
    QTRY_COMPARE(m_web->heldCount(), 1);
    // The clock moves while the first request is still held, so its time in flight counts toward
    // the gate.
    clock->advance(busy);
    m_web->releaseAll();
    QVERIFY(waitFinished(first.get()));

    std::unique_ptr<QNetworkReply> second(
        network->get(OutsideService::Nominatim, m_web->url("/search?q=2")));
    clock->advance(after);
    if (secondSent) {
        // QTRY_COMPARE is used because the request may be let out by a callback that the advance
        // ran.
        QTRY_COMPARE(m_web->heldCount(), 1);
        QCOMPARE(m_web->received.last().target, QByteArray("/search?q=2"));
    } else {
        passMarker();
        QCOMPARE(m_web->heldCount(), 0);
        QCOMPARE(network->waiting(OutsideService::Nominatim, m_web->url("/")), 1);
        // It goes out once the second has passed, and not before.
        clock->advance(1000 - busy - after - 1);
        passMarker();
        QCOMPARE(m_web->heldCount(), 0);
        clock->advance(1);
        QTRY_COMPARE(m_web->heldCount(), 1);
    }
    m_web->releaseAll();
    QVERIFY(waitFinished(second.get()));
    QCOMPARE(second->error(), QNetworkReply::NoError);

    // Another service is not held back by Nominatim's gate.
    std::unique_ptr<QNetworkReply> photon(
        network->get(OutsideService::Photon, m_web->url("/api/?q=3")));
    QVERIFY(waitFinished(photon.get()));
    QCOMPARE(photon->error(), QNetworkReply::NoError);
}

void TestOutsideNetwork::failuresEndCleanly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    // The kind string picks the failing URL built in failuresEndCleanly. The error column is the
    // code every reply must end with.
    QTest::newRow("nothing listening")
        << "closed-port" << int(QNetworkReply::ConnectionRefusedError);
    QTest::newRow("connection dropped") << "drop" << int(QNetworkReply::RemoteHostClosedError);
    QTest::newRow("server error") << "500" << int(QNetworkReply::InternalServerError);
    QTest::newRow("no host") << "no-host" << int(QNetworkReply::HostNotFoundError);
    QTest::newRow("unknown scheme") << "scheme" << int(QNetworkReply::ProtocolUnknownError);
}

void TestOutsideNetwork::failuresEndCleanly()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    // /drop cuts the connection without an answer, and /500 returns a server error. Every other
    // target gets a 200, used by the final good request.
    m_web->handler = [](const ReceivedRequest &request) {
        if (request.target == "/drop") {
            FixtureAnswer answer;
            answer.dropConnection = true;
            return answer;
        }
        if (request.target == "/500")
            return FixtureAnswer{500, {}, "broken"};
        return FixtureAnswer{200, {}, "fine"};
    };
    QUrl bad;
    if (kind == QLatin1String("closed-port")) {
        // The probe takes a free local port and is destroyed at the end of the block, leaving
        // nothing listening there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        bad = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(probe.serverPort()));
    } else if (kind == QLatin1String("drop")) {
        bad = m_web->url("/drop");
    } else if (kind == QLatin1String("500")) {
        bad = m_web->url("/500");
    } else if (kind == QLatin1String("no-host")) {
        // The URL has an empty host.
        bad = QUrl(QStringLiteral("http:///x"));
    } else {
        // QNetworkAccessManager has no handler for this scheme.
        bad = QUrl(QStringLiteral("gopher://127.0.0.1/x"));
    }

    // More failures than the lane has places: each must give its place back.
    auto network = makeNetwork();
    // With the default limit of two, this is four failing requests, so two of them must wait for
    // failed ones to free their places.
    const int count = network->policy(OutsideService::MapTiles).maxPerHost + 2;
    std::vector<std::unique_ptr<QNetworkReply>> failing;
    for (int i = 0; i < count; ++i)
        failing.emplace_back(network->get(OutsideService::MapTiles, bad));
    for (auto &reply : failing) {
        QVERIFY(waitFinished(reply.get()));
        QCOMPARE(int(reply->error()), error);
        QVERIFY(!reply->errorString().isEmpty());
    }
    // Every failure gave its place back to the lane for that host.
    QCOMPARE(network->inFlight(OutsideService::MapTiles, bad), 0);

    // A normal request still gets through afterwards on the same service.
    std::unique_ptr<QNetworkReply> good(network->get(OutsideService::MapTiles, m_web->url("/ok")));
    QVERIFY(waitFinished(good.get()));
    QCOMPARE(good->error(), QNetworkReply::NoError);
    QCOMPARE(good->readAll(), QByteArray("fine"));
}

// Runs the suite under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestOutsideNetwork)
#include "tst_outside_network.moc"
