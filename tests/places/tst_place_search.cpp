/*
 * Exercises the place-search helpers through Qt Test data-driven slots: each `foo_data` slot
 * builds a table of named rows, and the matching `foo` slot fetches each row and checks the
 * helper's result against it. The helpers covered are great-circle distance, category and address
 * labels from tags, percent-encoding, the Overpass query text and its form body, and the parsing
 * of Nominatim, Photon and Overpass answers. The Overpass parsing is checked for ordering by
 * distance from a fixed origin, dropping of unusable and duplicate elements, rejecting the whole
 * answer on wrongly typed fields, and the cap on how many places are kept. Small JSON builders in
 * the anonymous namespace assemble the large answer used by the cap test.
 */
#include "format/place_search.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

using namespace lykoro;

using OptionalText = std::optional<QString>;
using OptionalPoint = std::optional<GeoPoint>;

// QTest::addColumn and QFETCH carry values through QVariant, so the tag map and the optional point
// must be declared as metatypes before they can be columns.
Q_DECLARE_METATYPE(lykoro::PlaceTags)
Q_DECLARE_METATYPE(OptionalPoint)

namespace {

// One Overpass element: a node at (lat, lon) with tags.
QJsonObject node(const QJsonObject &tags, double lat, double lon)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("node")},
        {QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon}, {QStringLiteral("tags"), tags}};
}

// Tags with a name and a tourism value, so each node built from them survives the name filter and
// gets the tourism category.
QJsonObject named(const QString &name)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("tourism"), "viewpoint"}};
}

// Wraps the elements under an "elements" key and serialises them, giving the same text shape that
// overpassPlaces receives in overpass_data.
QString answerOf(const QJsonArray &elements)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("elements"), elements}}).toJson());
}

} // namespace

// Each private slot is a test case. A slot named X_data only fills the row table, and QTest runs X
// once per row.
class TestPlaceSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void haversine_data()
    {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lon1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lon2");
        QTest::addColumn<double>("metres");
        QTest::addColumn<double>("tolerance");
        // A zero tolerance with zero expected metres demands an exact zero for coincident points,
        // not just a tiny value.
        QTest::newRow("same point") << 59.3293 << 18.0686 << 59.3293 << 18.0686 << 0.0 << 0.0;
        // A degree along a meridian and a degree along the equator are both great-circle arcs, so
        // they share the same expected length. The antipode row is about 180 times that, and its
        // tolerance is wider to absorb rounding in the one-degree figure.
        QTest::newRow("one degree of latitude")
            << 59.0 << 18.0 << 60.0 << 18.0 << 111194.93 << 0.01;
        QTest::newRow("one degree of longitude on the equator")
            << 0.0 << 0.0 << 0.0 << 1.0 << 111194.93 << 0.01;
        // Meridians close in: at 60 degrees a degree of longitude is about half as long (the
        // great circle a little shorter than the parallel).
        QTest::newRow("one degree of longitude at 60 N")
            << 60.0 << 18.0 << 60.0 << 19.0 << 55596.93 << 0.01;
        // The two points lie 180 degrees apart on the equator, the largest distance the formula
        // can return.
        QTest::newRow("antipodes: half the circumference")
            << 0.0 << 0.0 << 0.0 << 180.0 << 20015086.8 << 0.5;
        // Longitudes of 179.5 and -179.5 are one degree apart across the date line. The expected
        // value equals the one-degree row, so the longitude difference must be taken the short way
        // round, not as 359 degrees.
        QTest::newRow("across the date line") << 0.0 << 179.5 << 0.0 << -179.5 << 111194.93 << 0.01;
    }

    void haversine()
    {
        QFETCH(double, lat1);
        QFETCH(double, lon1);
        QFETCH(double, lat2);
        QFETCH(double, lon2);
        QFETCH(double, metres);
        QFETCH(double, tolerance);
        const double there = haversineMetres(lat1, lon1, lat2, lon2);
        // Measuring in the reverse direction checks that swapping the two points leaves the result
        // unchanged to within 1e-6 metres.
        const double back = haversineMetres(lat2, lon2, lat1, lon1);
        // On failure the message shows the computed distance to three decimals.
        QVERIFY2(qAbs(there - metres) <= tolerance, qPrintable(QString::number(there, 'f', 3)));
        QVERIFY(qAbs(there - back) < 1e-6);
        if (metres == 0)
            QCOMPARE(there, 0.0);
    }

    void category_data()
    {
        QTest::addColumn<PlaceTags>("tags");
        QTest::addColumn<QString>("expected");
        // Together these rows fix the priority historic, then tourism, then natural, then leisure,
        // whatever order the tags are listed in. The label is the prefix for the winning key
        // followed by that tag's raw value.
        QTest::newRow("historic before tourism")
            << PlaceTags{{"historic", "ruins"}, {"tourism", "attraction"}} << "Historiskt: ruins";
        QTest::newRow("tourism before natural")
            << PlaceTags{{"natural", "peak"}, {"tourism", "viewpoint"}} << "Sevärdhet: viewpoint";
        QTest::newRow("natural before leisure")
            << PlaceTags{{"leisure", "park"}, {"natural", "beach"}} << "Natur: beach";
        QTest::newRow("leisure") << PlaceTags{{"leisure", "nature_reserve"}, {"name", "X"}}
                                 << "Friluft: nature_reserve";
        QTest::newRow("all four") << PlaceTags{{"leisure", "park"}, {"natural", "bay"},
            {"tourism", "museum"}, {"historic", "castle"}}
                                  << "Historiskt: castle";
        // An empty historic value still wins over tourism, so presence of the key decides, not its
        // content.
        QTest::newRow("value kept as written, empty too")
            << PlaceTags{{"historic", ""}, {"tourism", "museum"}} << "Historiskt: ";
        // Tags that match none of the four keys, including no tags at all, fall back to the fixed
        // label Plats.
        QTest::newRow("none of them")
            << PlaceTags{{"name", "Torget"}, {"amenity", "bench"}} << "Plats";
        QTest::newRow("no tags") << PlaceTags{} << "Plats";
    }

    void category()
    {
        QFETCH(PlaceTags, tags);
        QFETCH(QString, expected);
        QCOMPARE(placeCategory(tags), expected);
    }

    void address_data()
    {
        QTest::addColumn<PlaceTags>("tags");
        QTest::addColumn<OptionalText>("expected");
        // The expected results show the layout "street number, city". The house number is used
        // only next to a street: a number with a city keeps only the city, and a number alone
        // gives no address at all.
        QTest::newRow("street, number and city") << PlaceTags{{"addr:street", "Storgatan"},
            {"addr:housenumber", "5"},
            {"addr:city", "Visby"}} << OptionalText(QStringLiteral("Storgatan 5, Visby"));
        QTest::newRow("number and city without street") << PlaceTags{{"addr:housenumber", "5"},
            {"addr:city", "Visby"}} << OptionalText(QStringLiteral("Visby"));
        QTest::newRow("street and number") << PlaceTags{{"addr:street", "Strandvägen"},
            {"addr:housenumber", "12B"}} << OptionalText(QStringLiteral("Strandvägen 12B"));
        QTest::newRow("street and city") << PlaceTags{{"addr:street", "Kyrkogatan"},
            {"addr:city", "Sigtuna"}} << OptionalText(QStringLiteral("Kyrkogatan, Sigtuna"));
        QTest::newRow("number alone") << PlaceTags{{"addr:housenumber", "5"}} << OptionalText();
        QTest::newRow("nothing") << PlaceTags{{"name", "Borgen"}} << OptionalText();
    }

    void address()
    {
        QFETCH(PlaceTags, tags);
        QFETCH(OptionalText, expected);
        QCOMPARE(placeAddress(tags), expected);
    }

    void uriComponent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        // The expected bytes are UTF-8 percent-escapes, so non-ASCII letters are encoded as UTF-8
        // before escaping.
        QTest::newRow("place with comma and letters beyond ASCII")
            << QStringLiteral("Birka, Björkö") << QByteArray("Birka%2C%20Bj%C3%B6rk%C3%B6");
        // These marks pass through unescaped, while every reserved character in the next row is
        // escaped, including the comma, the plus and the percent sign itself.
        QTest::newRow("unreserved marks kept")
            << QStringLiteral("a-b_c.d!e~f*g'h(i)j") << QByteArray("a-b_c.d!e~f*g'h(i)j");
        QTest::newRow("reserved characters escaped")
            << QStringLiteral("a&b=c+d/e?f#g%h;i:j@k$l,m")
            << QByteArray("a%26b%3Dc%2Bd%2Fe%3Ff%23g%25h%3Bi%3Aj%40k%24l%2Cm");
        QTest::newRow("brackets, quotes and controls escaped")
            << QStringLiteral("[\"<>\n\t]") << QByteArray("%5B%22%3C%3E%0A%09%5D");
        // A character outside the basic plane is a surrogate pair in QString. It must come out as
        // one four-byte UTF-8 sequence, not as two escaped halves.
        QTest::newRow("beyond the basic plane")
            << QString::fromUtf8("\xF0\x9F\x8F\xB0") << QByteArray("%F0%9F%8F%B0");
    }

    void uriComponent()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(lykoro::uriComponent(text), encoded);
        // Decoding the expected bytes back must give the original text, so the table rows are
        // checked to round-trip.
        QCOMPARE(QUrl::fromPercentEncoding(encoded), text);
    }

    // The whole query, line by line as the service is asked.
    void query()
    {
        // Each of the seven filter lines repeats the same around clause: radius in metres, then
        // latitude, then longitude. Nodes are matched on four keys and ways on three. Every filter
        // also requires a name tag.
        const QString expected = QStringLiteral(
            "[out:json][timeout:25];\n"
            "(\n"
            "  node(around:5000,59.3293,18.0)[\"tourism\"][\"name\"];\n"
            "  node(around:5000,59.3293,18.0)[\"historic\"][\"name\"];\n"
            "  node(around:5000,59.3293,18.0)[\"natural\"~\"peak|cave_entrance|spring|waterfall|"
            "cliff|bay|beach\"][\"name\"];\n"
            "  node(around:5000,59.3293,18.0)[\"leisure\"~\"park|nature_reserve\"][\"name\"];\n"
            "  way(around:5000,59.3293,18.0)[\"historic\"][\"name\"];\n"
            "  way(around:5000,59.3293,18.0)[\"tourism\"][\"name\"];\n"
            "  way(around:5000,59.3293,18.0)[\"leisure\"~\"park|nature_reserve\"][\"name\"];\n"
            ");\n"
            "out center 80;\n");
        QCOMPARE(overpassQuery(5000, 59.3293, 18.0), expected);
        // Eleven newlines: the header, the opening parenthesis, seven filter lines, the closing
        // line and the out line, each ending in a newline.
        QCOMPARE(overpassQuery(5000, 59.3293, 18.0).count(QLatin1Char('\n')), 11);
        // A tiny negative longitude must be written in plain decimal form, not in exponent
        // notation.
        QVERIFY(overpassQuery(25000, -33.5, -0.0000001)
                    .contains(QStringLiteral("node(around:25000,-33.5,-0.0000001)[\"tourism\"]")));
        // A NaN latitude or an infinite longitude gives an empty query instead of text with an
        // invalid coordinate in it.
        QCOMPARE(overpassQuery(1000, qQNaN(), 18.0), QString());
        QCOMPARE(overpassQuery(1000, 59.0, qInf()), QString());
    }

    // The form body reads back as the one field with the query, byte for byte.
    void formBody()
    {
        const QString query = overpassQuery(10000, 57.6349, 18.2948);
        // The body is one field named data, with the query as its value.
        const QByteArray body = formField(QStringLiteral("data"), query);
        // Spaces come out as plus signs. Unlike uriComponent, which keeps the tilde, the form body
        // escapes the tilde in the query's regex filters, along with quotes and newlines.
        QVERIFY(body.startsWith("data=%5Bout%3Ajson%5D%5Btimeout%3A25%5D%3B%0A%28%0A++node"));
        QVERIFY(!body.contains(' '));
        QVERIFY(!body.contains('"'));
        QVERIFY(!body.contains('~'));
        QVERIFY(!body.contains('\n'));
        QString decoded = QString::fromLatin1(body);
        // A literal plus in the query would have been escaped, so every plus left in the body
        // stands for a space. It is turned back into one before QUrlQuery parses the text.
        decoded.replace(QLatin1Char('+'), QLatin1Char(' '));
        const QUrlQuery fields(decoded);
        QCOMPARE(fields.queryItems().size(), 1);
        // Full decoding must reproduce the query exactly, proving no character was lost or
        // double-encoded.
        QCOMPARE(fields.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded), query);
    }

    void nominatim_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<OptionalPoint>("expected");
        // Builds an expected point whose label is optional. Passing {} gives a point with no
        // label.
        const auto point = [](double lat, double lon, OptionalText label) {
            return OptionalPoint(GeoPoint{lat, lon, std::move(label)});
        };
        // Only lat, lon and display_name matter; other keys such as place_id and name are ignored.
        // The latitude and longitude arrive as text and are parsed into numbers.
        QTest::newRow("recorded-style hit")
            << QString::fromUtf8(
                   R"([{"place_id":1,"lat":"59.3372","lon":"17.5437","name":"Birka",)"
                   R"("display_name":"Birka, Björkö, Ekerö kommun, Stockholms län, Sverige"}])")
            << point(59.3372, 17.5437,
                   QString::fromUtf8("Birka, Björkö, Ekerö kommun, Stockholms län, Sverige"));
        // Only the first array element is used, even though later elements are also valid.
        QTest::newRow("first of several")
            << R"([{"lat":"1.5","lon":"2.5","display_name":"A"},{"lat":"3","lon":"4"}])"
            << point(1.5, 2.5, QStringLiteral("A"));
        // Coordinates given as JSON numbers are accepted as well as numeric text.
        QTest::newRow("numbers instead of texts")
            << R"([{"lat":-33.5,"lon":151,"display_name":"S"}])"
            << point(-33.5, 151, QStringLiteral("S"));
        QTest::newRow("no display name") << R"([{"lat":"1","lon":"2"}])" << point(1, 2, {});
        // A display name that is missing, empty or only whitespace gives a point without a label,
        // not a failure.
        QTest::newRow("blank display name")
            << R"([{"lat":"1","lon":"2","display_name":" "}])" << point(1, 2, {});
        QTest::newRow("empty display name")
            << R"([{"lat":"1","lon":"2","display_name":""}])" << point(1, 2, {});
        QTest::newRow("empty array") << "[]" << OptionalPoint();
        // From here on, each row gives no point at all. A missing or non-numeric coordinate, a NaN
        // value, a non-text display name, a non-object element, a non-array top level, and
        // non-JSON or empty text are all rejected.
        QTest::newRow("missing lat") << R"([{"lon":"2","display_name":"A"}])" << OptionalPoint();
        QTest::newRow("unparsable lon") << R"([{"lat":"1","lon":"öst"}])" << OptionalPoint();
        QTest::newRow("not a finite number") << R"([{"lat":"nan","lon":"2"}])" << OptionalPoint();
        QTest::newRow("lat an object") << R"([{"lat":{},"lon":"2"}])" << OptionalPoint();
        QTest::newRow("display name not a text")
            << R"([{"lat":"1","lon":"2","display_name":[]}])" << OptionalPoint();
        QTest::newRow("element not an object") << R"(["59,18"])" << OptionalPoint();
        QTest::newRow("object, not array") << R"({"lat":"1","lon":"2"})" << OptionalPoint();
        QTest::newRow("not JSON") << "<html>Bad Gateway</html>" << OptionalPoint();
        QTest::newRow("empty") << "" << OptionalPoint();
    }

    void nominatim()
    {
        QFETCH(QString, answer);
        QFETCH(OptionalPoint, expected);
        QCOMPARE(nominatimSearchPoint(answer), expected);
    }

    void photon_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<OptionalPoint>("expected");
        const auto point = [](double lat, double lon, OptionalText label) {
            return OptionalPoint(GeoPoint{lat, lon, std::move(label)});
        };
        // Wraps one feature in a FeatureCollection, inserting the raw properties JSON and the
        // coordinates array as written.
        const auto feature = [](const char *properties, const char *coordinates) {
            return QStringLiteral(R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                                  R"("properties":%1,"geometry":{"type":"Point",)"
                                  R"("coordinates":%2}}]})")
                .arg(QString::fromUtf8(properties), QString::fromUtf8(coordinates));
        };
        // Photon coordinates are longitude first, so [18.07,59.33] becomes latitude 59.33 and
        // longitude 18.07. The label joins name, city and country with comma-space, in that order.
        QTest::newRow("longitude first, full label") << feature(
            R"({"name":"Slottet","city":"Stockholm","country":"Sverige"})",
            "[18.07,59.33]") << point(59.33, 18.07, QStringLiteral("Slottet, Stockholm, Sverige"));
        QTest::newRow("country only") << feature(R"({"country":"Sverige","osm_id":5})",
            "[18.07,59.33]") << point(59.33, 18.07, QStringLiteral("Sverige"));
        // Empty, null and whitespace-only values are dropped from the label instead of leaving
        // empty pieces between commas.
        QTest::newRow("empty and null values left out")
            << feature(R"({"name":"","city":null,"country":"Norge"})", "[10.75,59.91]")
            << point(59.91, 10.75, QStringLiteral("Norge"));
        QTest::newRow("blank values left out")
            << feature(R"({"name":"  ","city":"\t","country":"Norge"})", "[10.75,59.91]")
            << point(59.91, 10.75, QStringLiteral("Norge"));
        // A numeric property is written out as text in the label.
        QTest::newRow("number written out") << feature(R"({"name":42,"city":"Visby"})",
            "[18.29,57.63]") << point(57.63, 18.29, QStringLiteral("42, Visby"));
        QTest::newRow("no usable properties")
            << feature(R"({"osm_key":"place"})", "[18.07,59.33]") << point(59.33, 18.07, {});
        // A feature with no properties still gives a point, swapped to (2, 1), with no label.
        QTest::newRow("properties missing")
            << R"({"features":[{"geometry":{"coordinates":[1,2]}}]})" << point(2, 1, {});
        // Only the first two coordinates are read; an elevation after them is ignored.
        QTest::newRow("third coordinate ignored")
            << feature("{}", "[18.0,59.0,12.5]") << point(59.0, 18.0, {});
        // Rows from here on give no point. Too few coordinates, missing coordinates or geometry,
        // text coordinates, no usable features, properties that are not an object, a top-level
        // array, and malformed JSON are all rejected.
        QTest::newRow("one coordinate") << feature("{}", "[18.07]") << OptionalPoint();
        QTest::newRow("coordinates missing")
            << R"({"features":[{"geometry":{},"properties":{"name":"X"}}]})" << OptionalPoint();
        QTest::newRow("geometry missing")
            << R"({"features":[{"properties":{"name":"X"}}]})" << OptionalPoint();
        QTest::newRow("coordinate a text")
            << feature("{}", R"(["18.07","59.33"])") << OptionalPoint();
        QTest::newRow("no features") << R"({"features":[]})" << OptionalPoint();
        QTest::newRow("features missing") << R"({"type":"FeatureCollection"})" << OptionalPoint();
        QTest::newRow("features not an array") << R"({"features":{}})" << OptionalPoint();
        QTest::newRow("properties not an object")
            << R"({"features":[{"properties":"X","geometry":{"coordinates":[1,2]}}]})"
            << OptionalPoint();
        QTest::newRow("top level an array") << "[]" << OptionalPoint();
        QTest::newRow("not JSON") << "{features:" << OptionalPoint();
    }

    void photon()
    {
        QFETCH(QString, answer);
        QFETCH(OptionalPoint, expected);
        QCOMPARE(photonPoint(answer), expected);
    }

    void overpass_data()
    {
        QTest::addColumn<QString>("answer");
        // name|category|lat|lon|address per place, in the order returned.
        QTest::addColumn<QStringList>("expected");

        // The origin in overpass() is (59.33, 18.0). The output order Här (0 m), Borgruinen (about
        // 11 m), Långt bort (about 1.1 km) shows the answer is sorted by distance, not kept in
        // answer order. The way takes its position from center.
        QTest::newRow("recorded-style answer, nearest first")
            << QStringLiteral(
                   R"({"version":0.6,"generator":"Overpass API","elements":[)"
                   R"({"type":"node","id":1,"lat":59.34,"lon":18.0,"tags":{"name":"Långt bort",)"
                   R"("tourism":"viewpoint"}},)"
                   R"({"type":"way","id":2,"center":{"lat":59.3301,"lon":18.0},"nodes":[1,2],)"
                   R"("tags":{"name":"Borgruinen","historic":"ruins","tourism":"attraction",)"
                   R"("addr:street":"Borgvägen","addr:housenumber":"3","addr:city":"Sigtuna"}},)"
                   R"({"type":"node","id":3,"lat":59.33,"lon":18.0,"tags":{"name":"Här",)"
                   R"("leisure":"park"}}]})")
            << QStringList{"Här|Friluft: park|59.33|18|",
                   "Borgruinen|Historiskt: ruins|59.3301|18|Borgvägen 3, Sigtuna",
                   "Långt bort|Sevärdhet: viewpoint|59.34|18|"};
        // When an element has its own lat and lon, its center is ignored.
        QTest::newRow("lat wins over the center") << QStringLiteral(
            R"({"elements":[{"lat":59.331,"lon":18.0,"center":{"lat":1,"lon":1},)"
            R"("tags":{"name":"A"}}]})") << QStringList{"A|Plats|59.331|18|"};
        // An element missing a position, or whose center lacks lon, is skipped quietly. The other
        // elements are still kept.
        QTest::newRow("neither lat nor center: skipped")
            << QStringLiteral(R"({"elements":[{"type":"way","tags":{"name":"Utan läge"}},)"
                              R"({"type":"way","center":{"lat":59.332},"tags":{"name":"Halv"}},)"
                              R"({"lat":59.333,"lon":18.0,"tags":{"name":"Med läge"}}]})")
            << QStringList{"Med läge|Plats|59.333|18|"};
        // Elements with no tags, or with a missing, empty or null name, are skipped without
        // spoiling the answer.
        QTest::newRow("missing, empty and null names skipped")
            << QStringLiteral(R"({"elements":[{"lat":59.3,"lon":18.0,"tags":{"tourism":"x"}},)"
                              R"({"lat":59.3,"lon":18.0,"tags":{"name":""}},)"
                              R"({"lat":59.3,"lon":18.0,"tags":{"name":null}},)"
                              R"({"lat":59.3,"lon":18.0},)"
                              R"({"lat":59.331,"lon":18.0,"tags":{"name":"Kvar"}}]})")
            << QStringList{"Kvar|Plats|59.331|18|"};
        // Duplicate names are compared case-insensitively, including letters beyond ASCII such as
        // Å. The earlier element in the answer is kept even when a later one is nearer. The
        // survivors are then sorted, so ÅSEN (about 560 m) comes before Slottsparken (about 1.1
        // km).
        QTest::newRow("same name ignoring case: the first wins though farther")
            << QStringLiteral(R"({"elements":[)"
                              R"({"lat":59.34,"lon":18.0,"tags":{"name":"Slottsparken"}},)"
                              R"({"lat":59.33,"lon":18.0,"tags":{"name":"slottsparken"}},)"
                              R"({"lat":59.335,"lon":18.0,"tags":{"name":"ÅSEN"}},)"
                              R"({"lat":59.33,"lon":18.0,"tags":{"name":"åsen"}}]})")
            << QStringList{"ÅSEN|Plats|59.335|18|", "Slottsparken|Plats|59.34|18|"};
        QTest::newRow("no elements") << QStringLiteral(R"({"elements":[]})") << QStringList{};
        // An answer without an elements key gives an empty list, not an error.
        QTest::newRow("elements missing")
            << QStringLiteral(R"({"remark":"runtime error"})") << QStringList{};

        // Anything of the wrong shape spoils the whole answer: no partial list.
        const QString good = QStringLiteral(R"({"lat":59.33,"lon":18.0,"tags":{"name":"Bra"}})");
        // Puts a valid element first and the bad one second. An empty result then proves that the
        // good place is discarded too.
        const auto spoiled = [&](const char *bad) {
            return QStringLiteral(R"({"elements":[%1,%2]})").arg(good, QString::fromUtf8(bad));
        };
        QTest::newRow("not JSON") << QStringLiteral("<?xml version=\"1.0\"?><osm/>")
                                  << QStringList{};
        QTest::newRow("top level an array") << QStringLiteral("[]") << QStringList{};
        QTest::newRow("elements an object")
            << QStringLiteral(R"({"elements":{}})") << QStringList{};
        QTest::newRow("element not an object") << spoiled("7") << QStringList{};
        QTest::newRow("tags an array")
            << spoiled(R"({"lat":1,"lon":2,"tags":[]})") << QStringList{};
        QTest::newRow("name a number")
            << spoiled(R"({"lat":1,"lon":2,"tags":{"name":5}})") << QStringList{};
        QTest::newRow("category tag an object")
            << spoiled(R"({"lat":1,"lon":2,"tags":{"name":"X","historic":{}}})") << QStringList{};
        QTest::newRow("lat a text")
            << spoiled(R"({"lat":"59.3","lon":18.0,"tags":{"name":"X"}})") << QStringList{};
        // A center that is present but not an object spoils the answer, while a center missing a
        // key only skips that element.
        QTest::newRow("center a text")
            << spoiled(R"({"center":"59.3,18.0","tags":{"name":"X"}})") << QStringList{};
        QTest::newRow("center lon a truth value")
            << spoiled(R"({"center":{"lat":59.3,"lon":true},"tags":{"name":"X"}})")
            << QStringList{};
        // Tags this code does not read may hold anything.
        QTest::newRow("other tags of any type") << QStringLiteral(
            R"({"elements":[{"lat":59.33,"lon":18.0,"tags":{"name":"Bra",)"
            R"("ele":12,"wikidata":null}}]})") << QStringList{"Bra|Plats|59.33|18|"};
    }

    void overpass()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        const QList<ExplorePlace> places = overpassPlaces(answer, 59.33, 18.0);
        QStringList got;
        for (const ExplorePlace &place : places) {
            got << QStringList{place.name, place.category, QString::number(place.lat),
                QString::number(place.lon), place.address.value_or(QString())}
                       .join(QLatin1Char('|'));
            // Each place's distance must be exactly the haversine distance from the same origin,
            // with no rounding of its own.
            QCOMPARE(place.distance, haversineMetres(59.33, 18.0, place.lat, place.lon));
        }
        QCOMPARE(got, expected);
    }

    // More than forty usable places: the forty nearest, nearest first, from a shuffled answer.
    void overpassKeepsTheNearestForty()
    {
        QJsonArray elements;
        // Because 41 and 80 have no common factor, (i * 41) % 80 visits every step from 0 to 79
        // exactly once, in mixed order.
        for (int i = 0; i < 80; ++i) {
            // 0, 41, 2, 43, ...: far and near mixed through the answer.
            const int step = (i * 41) % 80;
            // Each step adds 0.001 degrees of latitude northward, so a larger step always means a
            // farther place.
            elements.append(
                node(named(QStringLiteral("Plats %1").arg(step)), 59.33 + step * 0.001, 18.0));
        }
        const QList<ExplorePlace> places = overpassPlaces(answerOf(elements), 59.33, 18.0);
        // The nearest steps are 0 to maxExplorePlaces - 1. Finding them in order proves both the
        // cap and the sort, whatever order they arrived in.
        QCOMPARE(places.size(), maxExplorePlaces);
        for (int i = 0; i < places.size(); ++i)
            QCOMPARE(places[i].name, QStringLiteral("Plats %1").arg(i));
        // Step 0 sits on the origin itself, so the first distance is exactly zero.
        QCOMPARE(places.first().distance, 0.0);
    }
};

// Runs the tests with a plain core application and no GUI. The moc include that follows is needed
// because a Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPlaceSearch)
#include "tst_place_search.moc"
