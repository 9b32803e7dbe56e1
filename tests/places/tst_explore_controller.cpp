#include "explore_screen.h"
#include "place_services.h"
#include "running_task.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

Q_DECLARE_METATYPE(lykoro::test::Canned)

namespace {

Canned json(const QByteArray &body, bool hold = false)
{
    Canned canned;
    canned.body = body;
    canned.hold = hold;
    return canned;
}

Canned failing(int status)
{
    Canned canned;
    canned.status = status;
    canned.contentType = "text/html";
    canned.body = "<html>Error</html>";
    return canned;
}

const QByteArray birka = R"([{"lat":"59.3372","lon":"17.5437","display_name":"Birka, Björkö"}])";
const QByteArray nothingFound = "[]";

// An Overpass answer with the named places, each a little farther north of 59.3372, 17.5437.
QByteArray placesNamed(const QStringList &names)
{
    QStringList elements;
    for (int i = 0; i < names.size(); ++i) {
        elements << QStringLiteral(R"({"type":"node","lat":%1,"lon":17.5437,)"
                                   R"("tags":{"name":"%2","historic":"ruins"}})")
                        .arg(59.3372 + 0.001 * i)
                        .arg(names[i]);
    }
    return QStringLiteral(R"({"elements":[%1]})").arg(elements.join(QLatin1Char(','))).toUtf8();
}

QStringList namesOf(const ExploreController &controller)
{
    QStringList names;
    for (const ExplorePlace &place : controller.places())
        names << place.name;
    return names;
}

} // namespace

class TestExploreController : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PlaceServices> m_places;
    std::unique_ptr<ExploreController> m_screen;

private Q_SLOTS:
    void init()
    {
        m_places = std::make_unique<PlaceServices>();
        m_screen = std::make_unique<ExploreController>(m_places->registry());
    }

    void cleanup()
    {
        m_screen.reset();
        m_places.reset();
    }

    void distanceText_data()
    {
        QTest::addColumn<double>("metres");
        QTest::addColumn<QString>("text");
        QTest::newRow("at the point") << 0.0 << "0 m";
        QTest::newRow("half a metre rounds up") << 0.5 << "1 m";
        QTest::newRow("just under a half") << 12.49 << "12 m";
        QTest::newRow("999.4 m") << 999.4 << "999 m";
        QTest::newRow("999.6 m stays in metres") << 999.6 << "1000 m";
        QTest::newRow("1000 m") << 1000.0 << "1.0 km";
        QTest::newRow("12 345 m") << 12345.0 << "12.3 km";
        QTest::newRow("one decimal, rounded") << 1960.0 << "2.0 km";
        QTest::newRow("far away") << 24999.0 << "25.0 km";
    }

    void distanceText()
    {
        QFETCH(double, metres);
        QFETCH(QString, text);
        QCOMPARE(ExploreController::distanceText(metres), text);
    }

    void startState()
    {
        QCOMPARE(m_screen->radiusKm(), 1);
        QCOMPARE(m_screen->addressText(), QString());
        QCOMPARE(m_screen->status(), QString());
        QVERIFY(!m_screen->hasOrigin());
        QVERIFY(!m_screen->busy());
        QCOMPARE(m_screen->resultCount(), 0);
        QCOMPARE(m_screen->radiusChoices(), (QVariantList{1, 5, 10, 25}));
    }

    void radiusChoice_data()
    {
        QTest::addColumn<QList<int>>("chosen");
        QTest::addColumn<int>("selected");
        QTest::newRow("each offered one") << QList<int>{5, 10, 25} << 25;
        QTest::newRow("the selected one again") << QList<int>{10, 10} << 10;
        QTest::newRow("not offered: refused") << QList<int>{5, 2} << 5;
        QTest::newRow("zero and negative refused") << QList<int>{0, -5} << 1;
    }

    // Exactly one offered radius is selected at any time; choosing searches nothing.
    void radiusChoice()
    {
        QFETCH(QList<int>, chosen);
        QFETCH(int, selected);
        for (int km : chosen)
            m_screen->setRadiusKm(km);
        QCOMPARE(m_screen->radiusKm(), selected);
        QCOMPARE(m_places->web().received.size(), 0);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("radiusKm");
        QTest::addColumn<Canned>("nominatim");
        QTest::addColumn<Canned>("photon");
        QTest::addColumn<Canned>("overpass");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("origin"); // "-" for none
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("radiusSent"); // 0: no place search

        const Canned none = failing(404);
        QTest::newRow("blank field") << "   \t " << 1 << json(birka) << none
                                     << json(placesNamed({"A"})) << "Skriv en adress eller plats"
                                     << "-" << QStringList{} << 0;
        QTest::newRow("nothing geocoded")
            << "Ingenstans" << 1 << json(nothingFound) << json(R"({"features":[]})")
            << json(placesNamed({"A"})) << "Hittade ingen sådan adress"
            << "-" << QStringList{} << 0;
        QTest::newRow("both geocoders failing")
            << "Birka" << 5 << failing(500) << failing(502) << json(placesNamed({"A"}))
            << "Hittade ingen sådan adress"
            << "-" << QStringList{} << 0;
        QTest::newRow("one place: the same plural wording")
            << "  Birka, Björkö " << 1 << json(birka) << none << json(placesNamed({"Borgen"}))
            << "1 platser inom 1 km"
            << "Birka, Björkö" << QStringList{"Borgen"} << 1000;
        QTest::newRow("several places, 5 km")
            << "Birka" << 5 << json(birka) << none
            << json(placesNamed({"Borgen", "Hamnen", "Gravfältet"})) << "3 platser inom 5 km"
            << "Birka, Björkö" << QStringList{"Borgen", "Hamnen", "Gravfältet"} << 5000;
        QTest::newRow("25 km sends 25000")
            << "Birka" << 25 << json(birka) << none << json(placesNamed({"Borgen"}))
            << "1 platser inom 25 km"
            << "Birka, Björkö" << QStringList{"Borgen"} << 25000;
        QTest::newRow("empty area")
            << "Birka" << 10 << json(birka) << none << json(R"({"elements":[]})")
            << "Inga platser hittade inom 10 km"
            << "Birka, Björkö" << QStringList{} << 10000;
        QTest::newRow("place search failing reads as an empty area")
            << "Birka" << 1 << json(birka) << none << failing(504)
            << "Inga platser hittade inom 1 km"
            << "Birka, Björkö" << QStringList{} << 1000;
        QTest::newRow("Photon's point and label")
            << "Slottet" << 1 << json(nothingFound)
            << json(R"({"features":[{"geometry":{"coordinates":[17.5437,59.3372]},)"
                    R"("properties":{"name":"Slottet","country":"Sverige"}}]})")
            << json(placesNamed({"Borgen"})) << "1 platser inom 1 km"
            << "Slottet, Sverige" << QStringList{"Borgen"} << 1000;
        QTest::newRow("Photon without a label: no origin line")
            << "Slottet" << 1 << json(nothingFound)
            << json(R"({"features":[{"geometry":{"coordinates":[17.5437,59.3372]}}]})")
            << json(placesNamed({"Borgen"})) << "1 platser inom 1 km"
            << "-" << QStringList{"Borgen"} << 1000;
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(int, radiusKm);
        QFETCH(Canned, nominatim);
        QFETCH(Canned, photon);
        QFETCH(Canned, overpass);
        QFETCH(QString, status);
        QFETCH(QString, origin);
        QFETCH(QStringList, names);
        QFETCH(int, radiusSent);
        m_places->setAnswer("search", nominatim);
        m_places->setAnswer("photon", photon);
        m_places->setAnswer("overpass", overpass);
        m_screen->setRadiusKm(radiusKm);
        m_screen->setAddressText(text);

        QCoro::waitFor(m_screen->searchTask());
        QCOMPARE(m_screen->status(), status);
        QVERIFY(!m_screen->busy());
        QCOMPARE(m_screen->hasOrigin(), origin != QLatin1String("-"));
        if (m_screen->hasOrigin())
            QCOMPARE(m_screen->originLabel(), origin);
        QCOMPARE(namesOf(*m_screen), names);
        // The field is never cleared by a search.
        QCOMPARE(m_screen->addressText(), text);

        const QList<ReceivedRequest> searches = m_places->receivedBy("overpass");
        QCOMPARE(searches.size(), radiusSent ? 1 : 0);
        if (radiusSent) {
            QVERIFY2(m_places->lastPlaceQuery().contains(
                         QStringLiteral("(around:%1,59.3372,17.5437)").arg(radiusSent)),
                qPrintable(m_places->lastPlaceQuery()));
        }
        if (text.trimmed().isEmpty())
            QCOMPARE(m_places->web().received.size(), 0);
        else
            QVERIFY(m_places->receivedBy("search").constFirst().target.endsWith(
                QByteArray("q=" + QUrl::toPercentEncoding(text.trimmed(), "!*'()"))));
    }

    // The steps a search goes through, as the screen shows them.
    void searchSteps()
    {
        m_places->setAnswer("search", json(birka));
        m_places->setAnswer("overpass", json(placesNamed({"Tidigare"})));
        m_screen->setAddressText(QStringLiteral("Birka"));
        QCoro::waitFor(m_screen->searchTask());
        QCOMPARE(m_screen->resultCount(), 1);

        m_places->setAnswer("search", json(birka, true));
        m_places->setAnswer("overpass", json(placesNamed({"Borgen", "Hamnen"}), true));
        m_screen->setRadiusKm(5);
        auto run = start(m_screen->searchTask());
        // The earlier places go as the new search starts.
        QVERIFY(m_screen->busy());
        QCOMPARE(m_screen->status(), QStringLiteral("Söker adress..."));
        QCOMPARE(m_screen->resultCount(), 0);
        QTRY_COMPARE(m_places->web().heldCount(), 1);
        m_places->web().releaseAll();
        QTRY_COMPARE(m_places->receivedBy("overpass").size(), 2);
        QVERIFY(m_screen->busy());
        QCOMPARE(m_screen->status(), QStringLiteral("Letar platser inom 5 km..."));
        QCOMPARE(m_screen->originLabel(), QStringLiteral("Birka, Björkö"));
        QTRY_COMPARE(m_places->web().heldCount(), 1);
        m_places->web().releaseAll();
        QTRY_VERIFY(run->done);
        QVERIFY(!m_screen->busy());
        QCOMPARE(m_screen->status(), QStringLiteral("2 platser inom 5 km"));
        QCOMPARE(namesOf(*m_screen), (QStringList{"Borgen", "Hamnen"}));
    }

    // The rows the view shows: the detail line with and without the address, and the map.
    void resultRows()
    {
        m_places->setAnswer("search", json(birka));
        m_places->setAnswer("overpass",
            json(R"({"elements":[{"lat":59.3372,"lon":17.5437,"tags":{"name":"Borgen",)"
                 R"("historic":"ruins","addr:street":"Storgatan","addr:housenumber":"5",)"
                 R"("addr:city":"Visby"}},{"lat":59.35,"lon":17.5437,"tags":{"name":"Udden",)"
                 R"("natural":"peak"}}]})"));
        m_screen->setAddressText(QStringLiteral("Birka"));
        QCoro::waitFor(m_screen->searchTask());
        const QVariantList rows = m_screen->results();
        QCOMPARE(rows.size(), 2);
        const QVariantMap near = rows[0].toMap();
        const QVariantMap far = rows[1].toMap();
        QCOMPARE(near.value("name").toString(), QStringLiteral("Borgen"));
        QCOMPARE(near.value("detail").toString(),
            QStringLiteral("Historiskt: ruins · 0 m\nStorgatan 5, Visby"));
        QCOMPARE(near.value("address").toString(), QStringLiteral("Storgatan 5, Visby"));
        QCOMPARE(far.value("detail").toString(), QStringLiteral("Natur: peak · 1.4 km"));
        QCOMPARE(far.value("address").toString(), QString());
        QCOMPARE(near.value("mapUrl").toUrl().toString(),
            QStringLiteral("https://kartan.example.org/osm/?mlat=59.3372&mlon=17.5437"
                           "#map=17/59.3372/17.5437"));
        QCOMPARE(far.value("mapUrl").toUrl(), m_screen->mapUrl(59.35, 17.5437));
        QCOMPARE(m_screen->mapUrl(qQNaN(), 1.0), QUrl());
    }

    void ownPosition_data()
    {
        QTest::addColumn<bool>("hasPosition");
        QTest::addColumn<Canned>("reverse");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("origin"); // "-" for none
        QTest::addColumn<int>("placeSearches");

        QTest::newRow("no position")
            << false << json(R"({"display_name":"X"})") << "Kunde inte hämta din plats"
            << "skrivet"
            << "-" << 0;
        QTest::newRow("position with a name")
            << true << json(R"({"address":{"village":"Björkö","county":"Stockholms län"}})")
            << "1 platser inom 1 km"
            << "Björkö, Stockholms län"
            << "Björkö, Stockholms län" << 1;
        QTest::newRow("position without a name: field emptied, no origin line")
            << true << failing(500) << "1 platser inom 1 km"
            << ""
            << "-" << 1;
    }

    void ownPosition()
    {
        QFETCH(bool, hasPosition);
        QFETCH(Canned, reverse);
        QFETCH(QString, status);
        QFETCH(QString, field);
        QFETCH(QString, origin);
        QFETCH(int, placeSearches);
        if (hasPosition)
            m_places->setPosition(59.3372, 17.5437);
        m_places->setAnswer("reverse", reverse);
        m_places->setAnswer("overpass", json(placesNamed({"Borgen"})));
        m_screen->setAddressText(QStringLiteral("skrivet"));

        QCoro::waitFor(m_screen->useMyLocationTask());
        QCOMPARE(m_screen->status(), status);
        QVERIFY(!m_screen->busy());
        QCOMPARE(m_screen->addressText(), field);
        QCOMPARE(m_screen->hasOrigin(), origin != QLatin1String("-"));
        if (m_screen->hasOrigin())
            QCOMPARE(m_screen->originLabel(), origin);
        QCOMPARE(m_places->receivedBy("overpass").size(), placeSearches);
        if (placeSearches)
            QVERIFY(m_places->lastPlaceQuery().contains(
                QStringLiteral("(around:1000,59.3372,17.5437)")));
    }

    // While the position is sought, the earlier status and places stay.
    void ownPositionKeepsEarlierResults()
    {
        m_places->setAnswer("search", json(birka));
        m_places->setAnswer("overpass", json(placesNamed({"Borgen"})));
        m_screen->setAddressText(QStringLiteral("Birka"));
        QCoro::waitFor(m_screen->searchTask());
        QCOMPARE(m_screen->resultCount(), 1);

        m_places->setPosition(59.0, 18.0);
        m_places->setAnswer("reverse", json(R"({"display_name":"Här"})", true));
        auto run = start(m_screen->useMyLocationTask());
        QTRY_COMPARE(m_places->web().heldCount(), 1);
        QVERIFY(m_screen->busy());
        QCOMPARE(m_screen->status(), QStringLiteral("1 platser inom 1 km"));
        QCOMPARE(m_screen->resultCount(), 1);
        m_places->web().releaseAll();
        QTRY_VERIFY(run->done);
        QCOMPARE(m_screen->originLabel(), QStringLiteral("Här"));
    }

    // A failed geocoding after a successful search keeps the earlier origin line, with the
    // places gone.
    void failedSearchKeepsOrigin()
    {
        m_places->setAnswer("search", json(birka));
        m_places->setAnswer("overpass", json(placesNamed({"Borgen"})));
        m_screen->setAddressText(QStringLiteral("Birka"));
        QCoro::waitFor(m_screen->searchTask());
        QCOMPARE(m_screen->originLabel(), QStringLiteral("Birka, Björkö"));

        m_places->setAnswer("search", json(nothingFound));
        m_places->setAnswer("photon", failing(500));
        m_screen->setAddressText(QStringLiteral("Ingenstans"));
        QCoro::waitFor(m_screen->searchTask());
        QCOMPARE(m_screen->status(), QStringLiteral("Hittade ingen sådan adress"));
        QVERIFY(m_screen->hasOrigin());
        QCOMPARE(m_screen->originLabel(), QStringLiteral("Birka, Björkö"));
        QCOMPARE(m_screen->resultCount(), 0);

        // A blank field changes only the status.
        m_screen->setAddressText(QStringLiteral("  "));
        QCoro::waitFor(m_screen->searchTask());
        QCOMPARE(m_screen->status(), QStringLiteral("Skriv en adress eller plats"));
        QCOMPARE(m_screen->originLabel(), QStringLiteral("Birka, Björkö"));
    }

    // A search submitted while another runs: the one that finishes last decides, and each
    // status names the radius its search asked with.
    void lastToFinishDecides()
    {
        m_places->setAnswer("search", json(birka));
        m_places->setAnswer("overpass", json(placesNamed({"Första"}), true));
        m_screen->setAddressText(QStringLiteral("Birka"));
        auto first = start(m_screen->searchTask());
        QTRY_COMPARE(m_places->web().heldCount(), 1);

        m_places->setAnswer("overpass", json(placesNamed({"Andra", "Tredje"})));
        m_screen->setRadiusKm(10);
        auto second = start(m_screen->searchTask());
        QTRY_VERIFY(second->done);
        QCOMPARE(namesOf(*m_screen), (QStringList{"Andra", "Tredje"}));
        QCOMPARE(m_screen->status(), QStringLiteral("2 platser inom 10 km"));
        QVERIFY(!first->done);

        m_places->web().releaseAll();
        QTRY_VERIFY(first->done);
        QCOMPARE(namesOf(*m_screen), QStringList{"Första"});
        QCOMPARE(m_screen->status(), QStringLiteral("1 platser inom 1 km"));
        QCOMPARE(m_screen->radiusKm(), 10);
    }

    void closedScreen_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("geocoding, page closed") << "search" << false;
        QTest::newRow("geocoding, controller gone") << "search" << true;
        QTest::newRow("place search, page closed") << "overpass" << false;
        QTest::newRow("place search, controller gone") << "overpass" << true;
        QTest::newRow("position, page closed") << "reverse" << false;
        QTest::newRow("position, controller gone") << "reverse" << true;
    }

    // Answers that come after the screen closed change nothing.
    void closedScreen()
    {
        QFETCH(QString, held);
        QFETCH(bool, deleted);
        m_places->setPosition(59.3372, 17.5437);
        m_places->setAnswer("search", json(birka, held == QLatin1String("search")));
        m_places->setAnswer(
            "reverse", json(R"({"display_name":"Här"})", held == QLatin1String("reverse")));
        m_places->setAnswer(
            "overpass", json(placesNamed({"Borgen"}), held == QLatin1String("overpass")));
        m_screen->setAddressText(QStringLiteral("Birka"));
        auto run = start(held == QLatin1String("reverse") ? m_screen->useMyLocationTask()
                                                          : m_screen->searchTask());
        QTRY_COMPARE(m_places->web().heldCount(), 1);
        const QString status = m_screen->status();
        const QString field = m_screen->addressText();
        if (deleted)
            m_screen.reset();
        else
            m_screen->close();
        m_places->web().releaseAll();
        QTRY_VERIFY(run->done);
        // Nothing more is asked for a closed screen.
        const int overpassBefore = held == QLatin1String("overpass") ? 1 : 0;
        QCOMPARE(m_places->receivedBy("overpass").size(), overpassBefore);
        if (!deleted) {
            QVERIFY(m_screen->busy());
            QCOMPARE(m_screen->status(), status);
            QCOMPARE(m_screen->addressText(), field);
            QCOMPARE(m_screen->resultCount(), 0);
        }
    }

    // Without services (a preview) the actions do nothing and nothing fails.
    void withoutServices()
    {
        ExploreController preview;
        preview.setAddressText(QStringLiteral("Birka"));
        QCoro::waitFor(preview.searchTask());
        QCoro::waitFor(preview.useMyLocationTask());
        QVERIFY(!preview.busy());
        QCOMPARE(preview.mapUrl(59.0, 18.0), QUrl());
    }
};

QTEST_MAIN(TestExploreController)
#include "tst_explore_controller.moc"
