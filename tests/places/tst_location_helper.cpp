/*
 * Tests LocationHelper. It covers how coordinateText writes numbers, the reverse geocoding request
 * and the labels built from its answers, the time limits, and the path from a platform position to
 * a PlaceResult. FakePositions plays the platform and counts what it is asked. A WebFixture plays
 * the reverse geocoding server and answers through the handler set by answerWith. Before each
 * case, init makes a new fixture, clock and helper. Timing tests start a task and move the
 * ManualTimeSource past a limit. platformSources instead drives the real QtPositionSource with a
 * fixed point or an NMEA log.
 */
#include "format/coordinate_text.h"
#include "location_helper.h"
#include "manual_time_source.h"
#include "outside_network.h"
#include "position_source.h"
#include "running_task.h"
#include "web_fixture.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lykoro;
using namespace lykoro::test;

// Lets both types be QTest data columns for positionPaths and platformSources.
Q_DECLARE_METATYPE(lykoro::LocationPermission)
Q_DECLARE_METATYPE(lykoro::PositionSettings)

namespace {

using OptionalText = std::optional<QString>;

// A location service whose answers the test sets, counting what it was asked.
class FakePositions : public PositionSource {
public:
    // Position answers with position, and Failure answers with no coordinate. Never does not
    // answer at all, which leaves only the helper's limit to end the wait.
    enum class Delivery { Position, Failure, Never };

    // Answers the test sets before calling the helper.
    bool serviceOn = true;
    LocationPermission onCheck = LocationPermission::WhileInUse;
    LocationPermission onRequest = LocationPermission::WhileInUse;
    Delivery delivery = Delivery::Position;
    QGeoCoordinate position{59.3293, 18.0686};

    // Counters the tests compare against the expected number of calls.
    int serviceChecks = 0;
    int permissionRequests = 0;
    int positionRequests = 0;
    // A QPointer, so a test can see the request destroyed once the helper lets go of it: it turns
    // null.
    QPointer<PositionRequest> last;

    QCoro::Task<bool> isServiceEnabled() override
    {
        ++serviceChecks;
        co_return serviceOn;
    }
    // Not counted, unlike the permission request.
    QCoro::Task<LocationPermission> checkPermission() override { co_return onCheck; }
    QCoro::Task<LocationPermission> requestPermission() override
    {
        ++permissionRequests;
        co_return onRequest;
    }
    std::unique_ptr<PositionRequest> requestPosition() override
    {
        ++positionRequests;
        auto request = std::make_unique<PositionRequest>();
        // Taken before ownership passes to the caller with the returned unique_ptr.
        last = request.get();
        // Answers come later, as from a real platform.
        if (delivery != Delivery::Never) {
            // The request is the timer's context, so if the helper drops the request before the
            // zero-delay timer fires, the answer is never delivered.
            QTimer::singleShot(0, request.get(), [raw = request.get(), this] {
                // Failure finishes with std::nullopt.
                raw->finish(
                    delivery == Delivery::Position ? std::optional(position) : std::nullopt);
            });
        }
        return request;
    }
};

const QByteArray placesAgent = QStringLiteral("LykoroApp/1.0 (upptäckts-app)").toUtf8();

} // namespace

class TestLocationHelper : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_cacheDir;
    std::unique_ptr<WebFixture> m_web;
    std::unique_ptr<OutsideNetwork> m_network;
    std::shared_ptr<ManualTimeSource> m_time;
    // Points into the FakePositions that m_helper owns; each makeHelper sets it again.
    FakePositions *m_positions = nullptr;
    std::unique_ptr<LocationHelper> m_helper;

    void makeHelper(const QString &basePath = QString())
    {
        // A fresh network per case: no queue gap or cached answer carries over.
        OutsideNetworkOptions options;
        options.cacheDirectory = m_cacheDir.path();
        m_network = std::make_unique<OutsideNetwork>(options);
        auto positions = std::make_unique<FakePositions>();
        m_positions = positions.get();
        // The fixture address with basePath is the helper's base, so reverseRequest can check that
        // a path such as "/nominatim" stays before "/reverse".
        m_helper = std::make_unique<LocationHelper>(
            *m_network, m_web->url(basePath), std::move(positions), m_time);
    }

    // Gives every request the same status, content type and body. The values are captured by copy,
    // because the handler outlives this call.
    void answerWith(int status, const QByteArray &contentType, const QByteArray &body)
    {
        m_web->handler = [=](const ReceivedRequest &) {
            FixtureAnswer answer;
            answer.status = status;
            answer.headers = {{"Content-Type", contentType}};
            answer.body = body;
            return answer;
        };
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_cacheDir.isValid()); }

    void init()
    {
        m_web = std::make_unique<WebFixture>();
        m_time = std::make_shared<ManualTimeSource>();
        makeHelper();
    }

    // The helper goes before the network it was given by reference. m_positions points at freed
    // memory until the next makeHelper.
    void cleanup()
    {
        m_helper.reset();
        m_network.reset();
        m_web.reset();
    }

    void coordinateText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // Whole numbers keep one decimal, and 1e-7 is written out in full. 0.1 + 0.2 keeps 17
        // significant digits so it reads back as the same double. NaN and infinity give an empty
        // text.
        QTest::newRow("decimals") << 59.3293 << "59.3293";
        QTest::newRow("whole number") << 18.0 << "18.0";
        QTest::newRow("negative") << -0.5 << "-0.5";
        QTest::newRow("tiny, no exponent") << 1e-7 << "0.0000001";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("limit") << -180.0 << "-180.0";
        QTest::newRow("binary fraction") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("not a number") << qQNaN() << "";
        QTest::newRow("infinite") << qInf() << "";
    }

    // The text reads back as the same double, in plain decimal notation.
    void coordinateText()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        const QString text = lykoro::coordinateText(value);
        QCOMPARE(text, expected);
        // An empty text marks a value that cannot be written, so the round-trip check is skipped.
        if (!text.isEmpty()) {
            // An exact compare: the text must parse to the very same double.
            QCOMPARE(text.toDouble(), value);
            QVERIFY(!text.contains(QLatin1Char('e')));
        }
    }

    void reverseRequest_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QByteArray>("target");
        // Coordinates are written in coordinateText's form. The zoom of 14, the Swedish language
        // and the jsonv2 format are fixed in every target.
        QTest::newRow("Stockholm")
            << "" << 59.3293 << 18.0686
            << QByteArray(
                   "/reverse?format=jsonv2&lat=59.3293&lon=18.0686&zoom=14&accept-language=sv");
        // -33.0 keeps its decimal, and -1e-7 becomes -0.0000001.
        QTest::newRow("south-west, whole and tiny")
            << "" << -33.0 << -1e-7
            << QByteArray(
                   "/reverse?format=jsonv2&lat=-33.0&lon=-0.0000001&zoom=14&accept-language=sv");
        QTest::newRow("base address with a path")
            << "/nominatim" << 57.6349 << 18.2948
            << QByteArray("/nominatim/reverse?format=jsonv2&lat=57.6349&lon=18.2948&zoom=14&"
                          "accept-language=sv");
    }

    // One GET with the places agent and nothing of ours besides it.
    void reverseRequest()
    {
        QFETCH(QString, basePath);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QByteArray, target);
        // Rebuilt because init made the helper with no base path.
        makeHelper(basePath);
        answerWith(200, "application/json", R"({"display_name":"X"})");

        // _reverseGeocode is called directly, so only the network step runs, with no position
        // lookup.
        const OptionalText label = QCoro::waitFor(m_helper->_reverseGeocode(lat, lon));
        QCOMPARE(label, OptionalText(QStringLiteral("X")));
        QCOMPARE(m_web->received.size(), 1);
        const ReceivedRequest &request = m_web->received.constFirst();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, target);
        QCOMPARE(request.headers.value("user-agent"), placesAgent);
        // Only what the HTTP layer itself always sends may stand beside it.
        const QSet<QByteArray> transport
            = {"host", "connection", "accept-encoding", "accept-language", "user-agent"};
        // Every header must be a transport header or the agent.
        for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
            QVERIFY2(transport.contains(it.key()), it.key().constData());
    }

    void reverseAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<OptionalText>("expected");

        const QByteArray json = "application/json; charset=utf-8";
        const auto text = [](const char *utf8) { return OptionalText(QString::fromUtf8(utf8)); };

        // With a place and a region the label is "place, region", and display_name is ignored:
        // "Visby, Gotlands län".
        QTest::newRow("town and state")
            << 200 << json
            << QByteArray(R"({"address":{"town":"Visby","state":"Gotlands län"},)"
                          R"("display_name":"Visby, Region Gotland, Sverige"})")
            << text("Visby, Gotlands län");
        // A village is chosen over a city, and a county over a state, giving "Gamla Uppsala,
        // Uppsala län".
        QTest::newRow("village before city, county before state")
            << 200 << json
            << QByteArray(R"({"address":{"city":"Uppsala","village":"Gamla Uppsala",)"
                          R"("state":"Svealand","county":"Uppsala län"}})")
            << text("Gamla Uppsala, Uppsala län");
        // A place with no region is the label on its own.
        QTest::newRow("place without region")
            << 200 << json << QByteArray(R"({"address":{"hamlet":"Ekeby"},"display_name":"D"})")
            << text("Ekeby");
        // A null key counts as absent, so suburb and state are used.
        QTest::newRow("null keys are skipped")
            << 200 << json
            << QByteArray(R"({"address":{"village":null,"suburb":"Södermalm","county":null,)"
                          R"("state":"Stockholm"}})")
            << text("Södermalm, Stockholm");
        // An empty string still counts as a place: village "" is chosen over town T, giving ", K".
        QTest::newRow("empty place counts as present")
            << 200 << json << QByteArray(R"({"address":{"village":"","town":"T","county":"K"}})")
            << text(", K");
        // A region with no place falls back to display_name, and so does a missing or null
        // address.
        QTest::newRow("county only: display name")
            << 200 << json
            << QByteArray(
                   R"({"address":{"county":"Kalmar län"},"display_name":"Kalmar län, Sverige"})")
            << text("Kalmar län, Sverige");
        QTest::newRow("state only: display name")
            << 200 << json << QByteArray(R"({"address":{"state":"S"},"display_name":"D"})")
            << text("D");
        QTest::newRow("no address: display name")
            << 200 << json << QByteArray(R"({"display_name":"Östersjön"})") << text("Östersjön");
        QTest::newRow("null address: display name")
            << 200 << json << QByteArray(R"({"address":null,"display_name":"D"})") << text("D");
        // With no usable address and no display_name there is no label.
        QTest::newRow("neither") << 200 << json << QByteArray(R"({"error":"Unable to geocode"})")
                                 << OptionalText();
        QTest::newRow("null display name")
            << 200 << json << QByteArray(R"({"display_name":null})") << OptionalText();
        // A value of the wrong type gives no label rather than a fallback: a number as
        // display_name, a string as address, or a list as town.
        QTest::newRow("display name not a text")
            << 200 << json << QByteArray(R"({"display_name":12})") << OptionalText();
        QTest::newRow("address not an object")
            << 200 << json << QByteArray(R"({"address":"Visby","display_name":"D"})")
            << OptionalText();
        QTest::newRow("place not a text")
            << 200 << json << QByteArray(R"({"address":{"town":["Visby"]},"display_name":"D"})")
            << OptionalText();
        // A body that is not JSON, not an object or empty gives no label, and so do 500 and 404
        // even with a valid display_name.
        QTest::newRow("not JSON") << 200 << json << QByteArray("<html>busy</html>")
                                  << OptionalText();
        QTest::newRow("not an object")
            << 200 << json << QByteArray(R"([{"display_name":"D"}])") << OptionalText();
        QTest::newRow("empty body") << 200 << json << QByteArray() << OptionalText();
        QTest::newRow("status 500")
            << 500 << json << QByteArray(R"({"display_name":"D"})") << OptionalText();
        QTest::newRow("status 404")
            << 404 << json << QByteArray(R"({"display_name":"D"})") << OptionalText();

        // Character sets: the named one wins; unnamed JSON is UTF-8, anything else ISO-8859-1.
        const QByteArray latin1Body = QString::fromUtf8(R"({"display_name":"Malmö"})").toLatin1();
        const QByteArray utf8Body = QString::fromUtf8(R"({"display_name":"Malmö"})").toUtf8();
        QTest::newRow("JSON without charset is UTF-8")
            << 200 << QByteArray("application/json") << utf8Body << text("Malmö");
        QTest::newRow("named ISO-8859-1")
            << 200 << QByteArray("application/json; charset=ISO-8859-1") << latin1Body
            << text("Malmö");
        // The charset name may be quoted.
        QTest::newRow("named set, quoted")
            << 200 << QByteArray("text/plain; charset=\"utf-8\"") << utf8Body << text("Malmö");
        QTest::newRow("other type without charset is ISO-8859-1")
            << 200 << QByteArray("text/plain") << latin1Body << text("Malmö");
        // text/html with no charset reads UTF-8 bytes as Latin-1, so the two bytes of ö become two
        // characters.
        QTest::newRow("UTF-8 bytes read as ISO-8859-1")
            << 200 << QByteArray("text/html") << utf8Body << text("MalmÃ¶");
        // An unknown charset gives no label, not a guess.
        QTest::newRow("unknown charset")
            << 200 << QByteArray("application/json; charset=x-unknown-set") << utf8Body
            << OptionalText();
        // Latin-1 bytes declared as UTF-8 fail to decode, so there is no label.
        QTest::newRow("bytes invalid in the named set")
            << 200 << QByteArray("application/json; charset=utf-8") << latin1Body << OptionalText();
    }

    void reverseAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(OptionalText, expected);
        answerWith(status, contentType, body);
        const OptionalText label = QCoro::waitFor(m_helper->_reverseGeocode(57.6349, 18.2948));
        QCOMPARE(label, expected);
        // Exactly one request: no answer is ever retried.
        QCOMPARE(m_web->received.size(), 1);
    }

    void reverseConnectionDropped()
    {
        // The request count is not checked, since the transport may send once more when a
        // connection closes unanswered.
        m_web->handler = [](const ReceivedRequest &) {
            FixtureAnswer answer;
            answer.dropConnection = true;
            return answer;
        };
        QCOMPARE(QCoro::waitFor(m_helper->_reverseGeocode(59.0, 18.0)), OptionalText());
    }

    // The exchange is given up when the helper's clock passes eight seconds.
    void reverseTimesOut()
    {
        // The answer is held, so only the clock can end the exchange.
        m_web->handler = [](const ReceivedRequest &) {
            FixtureAnswer answer;
            answer.headers = {{"Content-Type", "application/json"}};
            answer.body = R"({"display_name":"late"})";
            answer.hold = true;
            return answer;
        };
        auto run = start(m_helper->_reverseGeocode(59.0, 18.0));
        QTRY_COMPARE(m_web->heldCount(), 1);
        // One millisecond short of reverseLimitMs, the task must still be running.
        m_time->advance(LocationHelper::reverseLimitMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!run->done);
        m_time->advance(1);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->value, OptionalText());
    }

    void positionPaths_data()
    {
        QTest::addColumn<bool>("serviceOn");
        QTest::addColumn<LocationPermission>("onCheck");
        QTest::addColumn<LocationPermission>("onRequest");
        QTest::addColumn<bool>("platformFails");
        QTest::addColumn<bool>("expectPosition");
        QTest::addColumn<int>("expectPermissionRequests");
        QTest::addColumn<int>("expectPositionRequests");

        using P = LocationPermission;
        // With the service off, nothing is asked: no permission request and no position request.
        QTest::newRow("service off")
            << false << P::Denied << P::WhileInUse << false << false << 0 << 0;
        // Granted on the check, so no permission request is made; onRequest is Denied to show it
        // goes unused.
        QTest::newRow("granted while in use")
            << true << P::WhileInUse << P::Denied << false << true << 0 << 1;
        QTest::newRow("granted always")
            << true << P::Always << P::Denied << false << true << 0 << 1;
        // Denied on the check leads to one request, and only a grant then leads to a position
        // request.
        QTest::newRow("denied, then granted on request")
            << true << P::Denied << P::WhileInUse << false << true << 1 << 1;
        QTest::newRow("denied, then denied again")
            << true << P::Denied << P::Denied << false << false << 1 << 0;
        QTest::newRow("denied, then denied for good")
            << true << P::Denied << P::DeniedForever << false << false << 1 << 0;
        // DeniedForever on the check is final: no request is made.
        QTest::newRow("denied for good on the check")
            << true << P::DeniedForever << P::WhileInUse << false << false << 0 << 0;
        // The platform answers with no coordinate after one position request, so there is no
        // result.
        QTest::newRow("platform error")
            << true << P::WhileInUse << P::WhileInUse << true << false << 0 << 1;
    }

    // Through getCurrentPlace: no position means no result and no network request.
    void positionPaths()
    {
        QFETCH(bool, serviceOn);
        QFETCH(LocationPermission, onCheck);
        QFETCH(LocationPermission, onRequest);
        QFETCH(bool, platformFails);
        QFETCH(bool, expectPosition);
        QFETCH(int, expectPermissionRequests);
        QFETCH(int, expectPositionRequests);
        m_positions->serviceOn = serviceOn;
        m_positions->onCheck = onCheck;
        m_positions->onRequest = onRequest;
        m_positions->delivery
            = platformFails ? FakePositions::Delivery::Failure : FakePositions::Delivery::Position;
        // The reverse step's answer: city and county give "Stockholm, Stockholms län".
        answerWith(200, "application/json",
            R"({"address":{"city":"Stockholm","county":"Stockholms län"}})");

        const std::optional<PlaceResult> place = QCoro::waitFor(m_helper->getCurrentPlace());
        QCOMPARE(m_positions->permissionRequests, expectPermissionRequests);
        QCOMPARE(m_positions->positionRequests, expectPositionRequests);
        // A result holds the fake's default coordinate and the label. With no position, the
        // network must not be asked at all.
        if (expectPosition) {
            QCOMPARE(place,
                std::optional(
                    PlaceResult{59.3293, 18.0686, QStringLiteral("Stockholm, Stockholms län")}));
            QCOMPARE(m_web->received.size(), 1);
        } else {
            QCOMPARE(place, std::nullopt);
            QCOMPARE(m_web->received.size(), 0);
        }
    }

    // A fix that never comes ends the wait at fifteen seconds on the helper's clock; a late
    // fix changes nothing.
    void positionTimesOut()
    {
        m_positions->delivery = FakePositions::Delivery::Never;
        auto run = start(m_helper->getCurrentPlace());
        // Waits until the helper has asked for a position.
        QTRY_VERIFY(m_positions->last);
        // One millisecond short of positionLimitMs, the task must still be running.
        m_time->advance(LocationHelper::positionLimitMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!run->done);
        m_time->advance(1);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->value, std::nullopt);
        QVERIFY(!m_positions->last); // the request was released
        QCOMPARE(m_web->received.size(), 0);
    }

    void placeWithoutName_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"display_name":"D"})");
        QTest::newRow("nothing to name") << 200 << QByteArray(R"({"error":"Unable to geocode"})");
    }

    // The position stays when the label cannot be had.
    void placeWithoutName()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // A coordinate other than the default, so the result must carry through the given
        // position.
        m_positions->position = QGeoCoordinate(-33.8688, 151.2093);
        answerWith(status, "application/json", body);
        const std::optional<PlaceResult> place = QCoro::waitFor(m_helper->getCurrentPlace());
        // The coordinate stays, and the label is std::nullopt.
        QCOMPARE(place, std::optional(PlaceResult{-33.8688, 151.2093, std::nullopt}));
    }

    void placeWhenReverseTimesOut()
    {
        // Held with no body, so only the reverse limit can end this step.
        m_web->handler = [](const ReceivedRequest &) {
            FixtureAnswer answer;
            answer.hold = true;
            return answer;
        };
        auto run = start(m_helper->getCurrentPlace());
        QTRY_COMPARE(m_web->heldCount(), 1);
        // Exactly reverseLimitMs ends the reverse step, and the position then comes back with no
        // label.
        m_time->advance(LocationHelper::reverseLimitMs);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->value, std::optional(PlaceResult{59.3293, 18.0686, std::nullopt}));
    }

    void platformSources_data()
    {
        QTest::addColumn<PositionSettings>("settings");
        QTest::addColumn<bool>("expectPosition");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("fixed position")
            << PositionSettings{QGeoCoordinate(-12.5, 130.25), {}} << true << -12.5 << 130.25;
        // The log's fix is expected at 59.325, 18.07.
        QTest::newRow("NMEA log") << PositionSettings{std::nullopt,
            QStringLiteral(PLACES_FIXTURE_DIR "/stockholm.nmea")}
                                  << true << 59.325 << 18.07;
        // With both set, the fixed position is used and the log is ignored.
        QTest::newRow("fixed position wins over the log")
            << PositionSettings{QGeoCoordinate(1.5, 2.5),
                   QStringLiteral(PLACES_FIXTURE_DIR "/stockholm.nmea")}
            << true << 1.5 << 2.5;
        // A log file that does not exist gives no position.
        QTest::newRow("missing log")
            << PositionSettings{std::nullopt, QStringLiteral(PLACES_FIXTURE_DIR "/absent.nmea")}
            << false << 0.0 << 0.0;
    }

    // The desktop sources behind the helper, run through it with a real clock.
    void platformSources()
    {
        QFETCH(PositionSettings, settings);
        QFETCH(bool, expectPosition);
        QFETCH(double, lat);
        QFETCH(double, lon);
        // The real QtPositionSource is built from settings. The ManualTimeSource is never advanced
        // here, so any result comes from the source before any helper limit.
        LocationHelper helper(*m_network, m_web->url(QString()),
            std::make_unique<QtPositionSource>(settings), std::make_shared<ManualTimeSource>());
        // _tryGetPosition runs only the position step, with no reverse geocoding.
        auto run = start(helper._tryGetPosition());
        QTRY_VERIFY(run->done);
        QCOMPARE(run->value.has_value(), expectPosition);
        // The coordinates are checked only when a position was expected.
        if (expectPosition) {
            QCOMPARE(run->value->latitude(), lat);
            QCOMPARE(run->value->longitude(), lon);
        }
    }
};

QTEST_MAIN(TestLocationHelper)
#include "tst_location_helper.moc"
