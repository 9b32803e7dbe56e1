/*
 * Drives ExploreService against a local WebFixture that plays the geocoding and place-search
 * services, and checks the exact requests sent and how each canned answer becomes a result. Before
 * each case, init makes a new fixture, clock and service. Its handler picks a Canned answer from
 * m_answers by the first key whose "/key/" appears in the request target, and answers 404 when
 * none does. Each test fills m_answers, then calls geocode or findPlaces. It either blocks with
 * QCoro::waitFor or starts the task and moves the ManualTimeSource across a time limit. receivedBy
 * and checkHeaders then inspect what the fixture recorded.
 */
#include "explore_service.h"
#include "manual_time_source.h"
#include "outside_network.h"
#include "running_task.h"
#include "web_fixture.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace lykoro;
using namespace lykoro::test;

using OptionalPoint = std::optional<GeoPoint>;

// Lets std::optional<GeoPoint> be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(OptionalPoint)

namespace {

// The User-Agent each request must carry; checkHeaders compares the raw header bytes to this UTF-8
// encoding.
const QByteArray placesAgent = QStringLiteral("LykoroApp/1.0 (upptäckts-app)").toUtf8();

// What one of the three services answers in a case.
struct Canned {
    // Defaults describe a plain successful JSON answer; json() and failing() fill the first three
    // fields only.
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    // hold keeps the fixture from answering until releaseAll, and drop closes the connection with
    // no answer; the handler in init copies both into FixtureAnswer.
    bool hold = false;
    bool drop = false;
};

// A 200 answer declared as UTF-8 JSON with the given body.
Canned json(const char *body)
{
    return Canned{200, "application/json; charset=utf-8", QByteArray(body)};
}

// An error status with an HTML body; geocodeAnswers and searchAnswers expect such answers to count
// as nothing found.
Canned failing(int status)
{
    return Canned{status, "text/html", QByteArrayLiteral("<html>Error</html>")};
}

// Nominatim's list form, with latitude and longitude as strings; geocodeAnswers expects it to
// become GeoPoint{59.3372, 17.5437, "Birka"}.
const char *const birkaHit = R"([{"lat":"59.3372","lon":"17.5437","display_name":"Birka"}])";
const char *const photonHit = R"({"features":[{"geometry":{"coordinates":[18.07,59.33]},)"
                              R"("properties":{"name":"Slottet","country":"Sverige"}}]})";

} // namespace

// Registered at global scope so Canned can be used as a QTest column type.
Q_DECLARE_METATYPE(Canned)

class TestExploreService : public QObject {
    Q_OBJECT

private:
    // Holds the network cache for the whole run; initTestCase fails if the directory could not be
    // made.
    QTemporaryDir m_cacheDir;
    std::unique_ptr<WebFixture> m_web;
    std::unique_ptr<OutsideNetwork> m_network;
    // Shared with the service, so advancing it here is what moves the service's time limits.
    std::shared_ptr<ManualTimeSource> m_time;
    std::unique_ptr<ExploreService> m_service;
    // Answers by the service's base path.
    QHash<QByteArray, Canned> m_answers;

    // Rebuilds the network and service. prefix goes before each service's base path, so the
    // expected targets in geocodeRequests start with it. The OpenStreetMap address is not a
    // fixture address.
    void makeService(const QString &prefix = QString())
    {
        OutsideNetworkOptions options;
        options.cacheDirectory = m_cacheDir.path();
        // A new network per call, so queue state and cached answers from an earlier service do not
        // carry over.
        m_network = std::make_unique<OutsideNetwork>(options);
        m_service = std::make_unique<ExploreService>(*m_network,
            ExploreEndpoints{m_web->url(prefix + QStringLiteral("/nominatim")),
                m_web->url(prefix + QStringLiteral("/photon")),
                m_web->url(prefix + QStringLiteral("/overpass")),
                QUrl(QStringLiteral("https://www.openstreetmap.org"))},
            m_time);
    }

    // The requests that reached one service.
    QList<ReceivedRequest> receivedBy(const QByteArray &service) const
    {
        // Matches "/service/" anywhere in the target, by the same rule as the handler in init, so
        // "/base/nominatim/..." is still found under a prefix.
        QList<ReceivedRequest> out;
        for (const ReceivedRequest &request : m_web->received) {
            if (request.target.contains(QByteArray("/" + service + "/")))
                out << request;
        }
        return out;
    }

    // allowed is taken by value, so the transport headers can be added without touching the
    // caller's set; header names are expected in lower case.
    static void checkHeaders(const ReceivedRequest &request, QSet<QByteArray> allowed)
    {
        QCOMPARE(request.headers.value("user-agent"), placesAgent);
        // Only what the HTTP layer itself always sends may stand beside it.
        allowed += {"host", "connection", "accept-encoding", "accept-language", "user-agent"};
        // Every recorded header must be in the allowed set; the failure message names the first
        // header that is not.
        for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
            QVERIFY2(allowed.contains(it.key()), it.key().constData());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_cacheDir.isValid()); }

    // Runs before each case, so no handler, answer or clock time leaks between cases.
    void init()
    {
        m_web = std::make_unique<WebFixture>();
        m_time = std::make_shared<ManualTimeSource>();
        m_answers.clear();
        // QHash order is unspecified, so the keys must never match the same target; "nominatim",
        // "photon" and "overpass" cannot overlap.
        m_web->handler = [this](const ReceivedRequest &request) {
            for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it) {
                if (!request.target.contains(QByteArray("/" + it.key() + "/")))
                    continue;
                FixtureAnswer answer;
                answer.status = it->status;
                answer.headers = {{"Content-Type", it->contentType}};
                answer.body = it->body;
                answer.hold = it->hold;
                answer.dropConnection = it->drop;
                return answer;
            }
            // Any service without a canned answer gets a bare 404.
            FixtureAnswer missing;
            missing.status = 404;
            return missing;
        };
        makeService();
    }

    // The order is the reverse of construction: the service was given the network by reference,
    // and both talk to the fixture.
    void cleanup()
    {
        m_service.reset();
        m_network.reset();
        m_web.reset();
    }

    void geocodeRequests_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("nominatimTarget");
        QTest::addColumn<QByteArray>("photonTarget");
        // Escaping: the comma becomes %2C, a space %20, and each ö its two UTF-8 bytes %C3%B6.
        QTest::newRow("place with comma and letters beyond ASCII")
            << QString() << QStringLiteral("Birka, Björkö")
            << QByteArray("/nominatim/search?format=jsonv2&limit=1&accept-language=sv&"
                          "q=Birka%2C%20Bj%C3%B6rk%C3%B6")
            << QByteArray("/photon/api/?limit=1&q=Birka%2C%20Bj%C3%B6rk%C3%B6");
        // . ' ( ) ! ~ * _ - stay as they are, while & = # become %26 %3D %23, so the text cannot
        // add a parameter or end the URL. The "/base" prefix must precede both paths.
        QTest::newRow("unreserved marks kept, the rest escaped")
            << QStringLiteral("/base") << QStringLiteral("St. Olof's (kyrka)!~*_-&x=1#2")
            << QByteArray("/base/nominatim/search?format=jsonv2&limit=1&accept-language=sv&"
                          "q=St.%20Olof's%20(kyrka)!~*_-%26x%3D1%232")
            << QByteArray("/base/photon/api/?limit=1&q=St.%20Olof's%20(kyrka)!~*_-%26x%3D1%232");
    }

    // Nominatim first; with nothing found there, Photon, each with the one agent and no
    // header of ours besides it.
    void geocodeRequests()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, query);
        QFETCH(QByteArray, nominatimTarget);
        QFETCH(QByteArray, photonTarget);
        // Rebuilt because init made the service with no prefix.
        makeService(prefix);
        // An empty Nominatim list forces the Photon request, so both targets can be checked.
        m_answers.insert("nominatim", json("[]"));
        m_answers.insert("photon", json(photonHit));

        const OptionalPoint point = QCoro::waitFor(m_service->geocode(query));
        QVERIFY(point);
        // Exactly two requests, in arrival order: Nominatim, then Photon.
        QCOMPARE(m_web->received.size(), 2);
        const ReceivedRequest nominatim = m_web->received.at(0);
        const ReceivedRequest photon = m_web->received.at(1);
        QCOMPARE(nominatim.method, QByteArray("GET"));
        QCOMPARE(nominatim.target, nominatimTarget);
        // An empty extra set: a GET may carry only the transport headers and the agent.
        checkHeaders(nominatim, {});
        QCOMPARE(photon.method, QByteArray("GET"));
        QCOMPARE(photon.target, photonTarget);
        checkHeaders(photon, {});
    }

    void geocodeAnswers_data()
    {
        QTest::addColumn<Canned>("nominatim");
        QTest::addColumn<Canned>("photon");
        QTest::addColumn<OptionalPoint>("expected");
        // How many times Photon must be asked; 0 means Nominatim's answer was used as it is.
        QTest::addColumn<int>("photonRequests");

        const OptionalPoint birka(GeoPoint{59.3372, 17.5437, QStringLiteral("Birka")});
        const OptionalPoint slottet(GeoPoint{59.33, 18.07, QStringLiteral("Slottet, Sverige")});
        QTest::newRow("Nominatim finds it: Photon not asked")
            << json(birkaHit) << json(photonHit) << birka << 0;
        // Each Nominatim failure in the rows below leads on to Photon: an empty list, an error
        // status, bad JSON, a hit without lat/lon, or a dropped connection.
        QTest::newRow("Nominatim finds nothing") << json("[]") << json(photonHit) << slottet << 1;
        QTest::newRow("Nominatim status 500") << failing(500) << json(photonHit) << slottet << 1;
        QTest::newRow("Nominatim status 429") << failing(429) << json(photonHit) << slottet << 1;
        QTest::newRow("Nominatim answers bad JSON")
            << json("[{\"lat\":") << json(photonHit) << slottet << 1;
        QTest::newRow("Nominatim without coordinates")
            << json(R"([{"display_name":"X"}])") << json(photonHit) << slottet << 1;
        QTest::newRow("Nominatim drops the connection")
            << Canned{200, "", "", false, true} << json(photonHit) << slottet << 1;
        // When Photon also finds nothing or fails, the result is an empty optional.
        QTest::newRow("both find nothing")
            << json("[]") << json(R"({"features":[]})") << OptionalPoint() << 1;
        QTest::newRow("Photon status 500") << json("[]") << failing(500) << OptionalPoint() << 1;
        QTest::newRow("Photon answers bad JSON")
            << failing(503) << json("{\"features\":[") << OptionalPoint() << 1;

        // Character sets: the named one, else UTF-8 for JSON and ISO-8859-1 for the rest.
        const QByteArray latin1
            = QString::fromUtf8(R"([{"lat":"1","lon":"2","display_name":"Malmö"}])").toLatin1();
        const QByteArray utf8
            = QString::fromUtf8(R"([{"lat":"1","lon":"2","display_name":"Malmö"}])").toUtf8();
        // Both encodings hold the same text, so the name only matches when the bytes are decoded
        // with the right character set.
        const OptionalPoint malmo(GeoPoint{1, 2, QString::fromUtf8("Malmö")});
        // Photon fails in these rows, and 0 Photon requests confirms that Nominatim's decoded
        // answer was the one used.
        QTest::newRow("JSON without charset is UTF-8")
            << Canned{200, "application/json", utf8} << failing(500) << malmo << 0;
        QTest::newRow("named ISO-8859-1")
            << Canned{200, "application/json; charset=iso-8859-1", latin1} << failing(500) << malmo
            << 0;
        QTest::newRow("text without charset is ISO-8859-1")
            << Canned{200, "text/plain", latin1} << failing(500) << malmo << 0;
        // The Latin-1 byte for ö is not valid UTF-8, so the answer is refused and Photon is asked
        // instead.
        QTest::newRow("bytes invalid in the named set: Photon asked")
            << Canned{200, "application/json; charset=utf-8", latin1} << json(photonHit) << slottet
            << 1;
    }

    void geocodeAnswers()
    {
        QFETCH(Canned, nominatim);
        QFETCH(Canned, photon);
        QFETCH(OptionalPoint, expected);
        QFETCH(int, photonRequests);
        m_answers.insert("nominatim", nominatim);
        m_answers.insert("photon", photon);
        // Blocks while spinning the event loop, so the fixture can answer.
        const OptionalPoint point = QCoro::waitFor(m_service->geocode(QStringLiteral("Birka")));
        QCOMPARE(point, expected);
        // Qt's transport sends a request once more when the connection closes unanswered.
        if (nominatim.drop)
            QVERIFY(!receivedBy("nominatim").isEmpty());
        else
            QCOMPARE(receivedBy("nominatim").size(), 1);
        // Photon's count stays exact even when Nominatim's connection dropped.
        QCOMPARE(receivedBy("photon").size(), photonRequests);
    }

    // Each geocoding request is given up at twelve seconds on the service's clock; a slow
    // Nominatim leads on to Photon.
    void geocodeTimeLimits()
    {
        // Both services hold their answers, so only the clock can end each request.
        Canned slow = json(birkaHit);
        slow.hold = true;
        m_answers.insert("nominatim", slow);
        m_answers.insert("photon", slow);
        auto run = start(m_service->geocode(QStringLiteral("Birka")));
        // The clock moves only once Nominatim's request is out and held.
        QTRY_COMPARE(m_web->heldCount(), 1);
        // One millisecond short of the limit, nothing may happen yet; the next millisecond must
        // move on to Photon.
        m_time->advance(ExploreService::geocodeLimitMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(receivedBy("photon").size(), 0);
        m_time->advance(1);
        QTRY_COMPARE(receivedBy("photon").size(), 1);
        // Photon gets its own full limit, measured from when Nominatim was given up: one
        // millisecond short still leaves the task running.
        m_time->advance(ExploreService::geocodeLimitMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!run->done);
        m_time->advance(1);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->value, OptionalPoint());
        // Late answers change nothing.
        m_web->releaseAll();
        QCoreApplication::processEvents();
        QCOMPARE(run->value, OptionalPoint());
    }

    void searchRequest_data()
    {
        // around is the exact filter text the query must contain for these arguments.
        QTest::addColumn<int>("radius");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("around");
        QTest::newRow("25 km around Stockholm")
            << 25000 << 59.3293 << 18.0686 << QStringLiteral("(around:25000,59.3293,18.0686)");
        // The whole and negative coordinates -33.0 and -70.5 keep their .0 and their signs in the
        // filter.
        QTest::newRow("1 km, whole and negative coordinates")
            << 1000 << -33.0 << -70.5 << QStringLiteral("(around:1000,-33.0,-70.5)");
    }

    // One POST to the interpreter, a form with the single field "data" holding the query.
    void searchRequest()
    {
        QFETCH(int, radius);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QString, around);
        // An empty element list lets the call finish with no places, so only the request is
        // checked.
        m_answers.insert("overpass", json(R"({"elements":[]})"));
        QCOMPARE(QCoro::waitFor(m_service->findPlaces(radius, lat, lon)), QList<ExplorePlace>());
        QCOMPARE(m_web->received.size(), 1);
        const ReceivedRequest request = m_web->received.constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/overpass/api/interpreter"));
        QVERIFY(
            request.headers.value("content-type").startsWith("application/x-www-form-urlencoded"));
        // A POST may also carry content-type and content-length.
        checkHeaders(request, {"content-type", "content-length"});

        // A url-encoded body is plain ASCII, so Latin-1 reads it byte for byte.
        QString form = QString::fromLatin1(request.body);
        // Spaces must arrive encoded. '+' is then turned back into a space by hand, because
        // QUrlQuery does not decode '+'.
        QVERIFY(!form.contains(QLatin1Char(' ')));
        form.replace(QLatin1Char('+'), QLatin1Char(' '));
        const QUrlQuery fields(form);
        QCOMPARE(fields.queryItems().size(), 1);
        const QString query = fields.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
        // The single field must equal overpassQuery for the same radius and point.
        QCOMPARE(query, overpassQuery(radius, lat, lon));
        // The count pins how many times the query repeats the filter, so a part missing its radius
        // and centre fails here.
        QCOMPARE(query.count(around), 7);
        // The query asks for JSON output with a 25 second server timeout, and ends by asking for
        // centres and at most 80 results.
        QVERIFY(query.startsWith(QStringLiteral("[out:json][timeout:25];\n(\n  node")));
        QVERIFY(query.endsWith(QStringLiteral(");\nout center 80;\n")));
    }

    void searchAnswers_data()
    {
        QTest::addColumn<Canned>("overpass");
        QTest::addColumn<QStringList>("names");
        const QByteArray recorded = QString::fromUtf8(
            R"({"version":0.6,"generator":"Overpass API 0.7.62","osm3s":{"copyright":"ODbL"},)"
            R"("elements":[{"type":"node","id":11,"lat":59.3326,"lon":18.0649,)"
            R"("tags":{"name":"Riddarholmskyrkan","historic":"church"}},)"
            R"({"type":"way","id":12,"center":{"lat":59.3268,"lon":18.0717},)"
            R"("nodes":[1,2,3],"tags":{"name":"Kungliga slottet","tourism":"attraction"}},)"
            R"({"type":"node","id":13,"lat":59.3300,"lon":18.0680,"tags":{"name":"Strömparterren",)"
            R"("leisure":"park"}}]})")
                                        .toUtf8();
        // The expected order is nearest first from the centre used in searchAnswers, 59.3293,
        // 18.0686. Strömparterren is 0.0007 and 0.0006 degrees away, which puts it before Kungliga
        // slottet, with Riddarholmskyrkan last. The way is placed by its center object.
        QTest::newRow("recorded-style answer") << Canned{200, "application/json",
            recorded} << QStringList{"Strömparterren", "Kungliga slottet", "Riddarholmskyrkan"};
        // Ön arrives as Latin-1 bytes under an upper-case charset name.
        QTest::newRow("named ISO-8859-1") << Canned{200, "application/json; charset=ISO-8859-1",
            QString::fromUtf8(R"({"elements":[{"lat":59.33,"lon":18.07,"tags":{"name":"Ön"}}]})")
                .toLatin1()} << QStringList{QString::fromUtf8("Ön")};
        // An error status gives no places even when the body holds valid elements.
        QTest::newRow("status 500") << Canned{500, "application/json", recorded} << QStringList{};
        QTest::newRow("status 429 while busy") << failing(429) << QStringList{};
        QTest::newRow("bad JSON") << json(R"({"elements":[{"lat":59.3)") << QStringList{};
        QTest::newRow("runtime error remark")
            << json(R"({"elements":[],"remark":"runtime error: Query timed out"})")
            << QStringList{};
        // A connection dropped before any answer gives no places.
        QTest::newRow("connection dropped") << Canned{200, "", "", false, true} << QStringList{};
    }

    void searchAnswers()
    {
        QFETCH(Canned, overpass);
        QFETCH(QStringList, names);
        m_answers.insert("overpass", overpass);
        // A 1000 m search around the same centre the recorded answer is ordered from.
        const QList<ExplorePlace> places
            = QCoro::waitFor(m_service->findPlaces(1000, 59.3293, 18.0686));
        QStringList got;
        for (const ExplorePlace &place : places)
            got << place.name;
        QCOMPARE(got, names);
        // Qt's transport sends a request once more when the connection closes unanswered.
        if (overpass.drop)
            QVERIFY(!m_web->received.isEmpty());
        else
            QCOMPARE(m_web->received.size(), 1);
    }

    // The search is given up at thirty seconds on the service's clock.
    void searchTimeLimit()
    {
        // The held answer contains a valid place, so an empty result shows the limit ended the
        // search.
        Canned slow = json(R"({"elements":[{"lat":59.33,"lon":18.07,"tags":{"name":"Sen"}}]})");
        slow.hold = true;
        m_answers.insert("overpass", slow);
        auto run = start(m_service->findPlaces(5000, 59.33, 18.07));
        // The clock moves only once the request is held.
        QTRY_COMPARE(m_web->heldCount(), 1);
        m_time->advance(ExploreService::searchLimitMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!run->done);
        m_time->advance(1);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->value, QList<ExplorePlace>());
    }

    // A point that cannot be written asks nothing.
    void searchAroundNoPoint()
    {
        // An answer is ready, so a request, if one were sent, would succeed and show up in
        // received.
        m_answers.insert("overpass", json(R"({"elements":[]})"));
        // A NaN latitude cannot be written as a coordinate.
        QCOMPARE(QCoro::waitFor(m_service->findPlaces(1000, qQNaN(), 18.0)), QList<ExplorePlace>());
        QCOMPARE(m_web->received.size(), 0);
    }

    // Two searches in flight at once are independent.
    void searchesInParallel()
    {
        // The answer depends on the body. The 1 km search's form contains around%3A1000, the
        // url-encoded around:1000. The 25 km form has around%3A25000, which does not contain it.
        m_web->handler = [](const ReceivedRequest &request) {
            FixtureAnswer answer;
            answer.headers = {{"Content-Type", "application/json"}};
            answer.hold = true;
            answer.body = request.body.contains("around%3A1000")
                ? R"({"elements":[{"lat":59.33,"lon":18.07,"tags":{"name":"Nära"}}]})"
                : R"({"elements":[{"lat":59.5,"lon":18.07,"tags":{"name":"Långt"}}]})";
            return answer;
        };
        auto near = start(m_service->findPlaces(1000, 59.33, 18.07));
        auto far = start(m_service->findPlaces(25000, 59.33, 18.07));
        // Both requests must be held at once before either is answered, so the two searches truly
        // overlap.
        QTRY_COMPARE(m_web->heldCount(), 2);
        m_web->releaseAll();
        QTRY_VERIFY(near->done && far->done);
        // Each search gets the answer to its own request, not the other's.
        QCOMPARE(near->value.size(), 1);
        QCOMPARE(near->value.constFirst().name, QString::fromUtf8("Nära"));
        QCOMPARE(far->value.size(), 1);
        QCOMPARE(far->value.constFirst().name, QString::fromUtf8("Långt"));
    }
};

QTEST_MAIN(TestExploreService)
#include "tst_explore_service.moc"
