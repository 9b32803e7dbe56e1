/*
 * Turns search positions into request texts and addresses (Overpass queries, URI and form
 * encoding, web map links) and reads the answers of three map services into points and lists of
 * places. The anonymous helpers read JSON members in one pattern: absent and null count as
 * missing, while a member of the wrong type sets a shared broken flag that the caller checks
 * before trusting anything it read. Each public parser builds its result only after every check
 * has passed, so a bad answer yields nothing rather than a partly filled point or list.
 */
#include "place_search.h"

#include "coordinate_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace lykoro {

namespace {

// An answer's JSON; nothing when it is not JSON at all.
std::optional<QJsonDocument> parsed(const QString &answerText)
{
    // Any parse error means the text is not JSON, so the answer is rejected outright.
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(answerText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// A missing member (undefined) and an explicit JSON null are treated the same by every reader
// below.
bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// A member that is an object when present; broken when it is something else.
QJsonObject objectOrEmpty(const QJsonValue &value, bool &broken)
{
    // The flag is only ever set, never cleared, so one flag can gather the results of several
    // reads. The empty object returned on a wrong type lets the caller go on reading and check the
    // flag once at the end.
    if (absent(value))
        return {};
    if (!value.isObject())
        broken = true;
    return value.toObject();
}

QJsonArray arrayOrEmpty(const QJsonValue &value, bool &broken)
{
    if (absent(value))
        return {};
    if (!value.isArray())
        broken = true;
    return value.toArray();
}

// A number read from its text form: Nominatim sends coordinates as texts, and a number is
// taken as the same text would be.
std::optional<double> decimalOf(const QJsonValue &value)
{
    double number = 0;
    // A text is trimmed first, so " 59.3 " reads as 59.3. Whatever its form, a value that is not
    // finite is rejected.
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// A plain value's text form for a label: texts as they are, numbers and truth values written
// out; nothing for null, objects and arrays.
std::optional<QString> textFormOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
    case QJsonValue::Bool:
        // Goes through QVariant, so a truth value is written as "true" or "false".
        return value.toVariant().toString();
    default:
        return std::nullopt;
    }
}

// A finite number, or nothing when the value is absent; broken when it is not a number.
std::optional<double> numberOf(const QJsonValue &value, bool &broken)
{
    if (absent(value))
        return std::nullopt;
    // A value of the wrong type sets the flag and also reads as missing, so the caller sees both.
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        broken = true;
        return std::nullopt;
    }
    return value.toDouble();
}

// The tags an element carries. Values are texts in the map data; the ones this code reads must
// be, or the answer is not what it claims to be.
std::optional<PlaceTags> tagsOf(const QJsonObject &object)
{
    // Non-text values under other keys are dropped without failing, and so is a null under a key
    // that is read. A number or object under a read key fails the whole element: {"name": 5} gives
    // nothing, while {"ele": 12} just leaves ele out.
    static const QSet<QString> read
        = {QStringLiteral("name"), QStringLiteral("historic"), QStringLiteral("tourism"),
            QStringLiteral("natural"), QStringLiteral("leisure"), QStringLiteral("addr:street"),
            QStringLiteral("addr:housenumber"), QStringLiteral("addr:city")};
    PlaceTags tags;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            tags.insert(it.key(), it.value().toString());
        else if (read.contains(it.key()) && !it.value().isNull())
            return std::nullopt;
    }
    return tags;
}

} // namespace

double haversineMetres(double lat1, double lon1, double lat2, double lon2)
{
    // With a = sin²(Δφ/2) + cos φ1·cos φ2·sin²(Δλ/2), the distance is 2R·atan2(√a, √(1−a)), where
    // 12742000 = 2 × 6 371 000. The same point gives a = 0 and 0 m; antipodes give a = 1 and π·R,
    // about 20 015 km.
    const auto radians = [](double degrees) { return degrees * std::numbers::pi / 180.0; };
    const double phi1 = radians(lat1);
    const double phi2 = radians(lat2);
    const double halfDLat = std::sin((phi2 - phi1) / 2);
    const double halfDLon = std::sin((radians(lon2) - radians(lon1)) / 2);
    // Rounding can carry a over 1 for points on opposite sides of the earth.
    const double a = std::clamp(
        halfDLat * halfDLat + std::cos(phi1) * std::cos(phi2) * halfDLon * halfDLon, 0.0, 1.0);
    return 12742000.0 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

QString placeCategory(const PlaceTags &tags)
{
    // The order of this table decides precedence: an element tagged both historic and tourism gets
    // the historic label. An empty tag value still matches and gives the label with nothing after
    // it.
    static const std::pair<const char *, const char *> kinds[] = {
        {"historic", "Historiskt: "},
        {"tourism", "Sevärdhet: "},
        {"natural", "Natur: "},
        {"leisure", "Friluft: "},
    };
    for (const auto &[key, label] : kinds) {
        const auto value = tags.constFind(QLatin1String(key));
        if (value != tags.constEnd())
            return QString::fromUtf8(label) + *value;
    }
    return QStringLiteral("Plats");
}

std::optional<QString> placeAddress(const PlaceTags &tags)
{
    // With street "S", number "5" and city "C" this gives "S 5, C"; a city alone gives "C"; a
    // number alone gives nothing.
    QStringList parts;
    const auto street = tags.constFind(QStringLiteral("addr:street"));
    if (street != tags.constEnd()) {
        const auto number = tags.constFind(QStringLiteral("addr:housenumber"));
        parts << (number != tags.constEnd() ? *street + QLatin1Char(' ') + *number : *street);
    }
    const auto city = tags.constFind(QStringLiteral("addr:city"));
    if (city != tags.constEnd())
        parts << *city;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(", "));
}

// Example: "a b&c" becomes "a%20b%26c", and "(x)!" stays as it is.
QByteArray uriComponent(const QString &text)
{
    // Qt keeps letters, digits and - . _ ~ by default; the other marks are added.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()"));
}

QByteArray formField(const QString &name, const QString &value)
{
    // Form encoding keeps letters, digits and * - . _, writes a space as "+" and escapes the
    // rest, "~" included.
    const auto encode = [](const QString &text) {
        // The space is excluded from escaping so the replace can turn it into "+", and "~" is
        // forced into escaping: "a b~" becomes "a+b%7E".
        return QUrl::toPercentEncoding(text, QByteArrayLiteral("* "), QByteArrayLiteral("~"))
            .replace(' ', '+');
    };
    return encode(name) + '=' + encode(value);
}

QString overpassQuery(int radius, double lat, double lon)
{
    // coordinateText keeps the coordinates in plain decimal form, so the query never holds an
    // exponent.
    const QString latText = coordinateText(lat);
    const QString lonText = coordinateText(lon);
    if (latText.isEmpty() || lonText.isEmpty())
        return {};
    // Radius 500 at (59.5, 18) gives "(around:500,59.5,18.0)", which is placed into each
    // selector's %1.
    const QString around
        = QStringLiteral("(around:%1,%2,%3)").arg(QString::number(radius), latText, lonText);
    QString query = QStringLiteral("[out:json][timeout:25];\n(\n");
    const char *selectors[] = {
        R"(node%1["tourism"]["name"];)",
        R"(node%1["historic"]["name"];)",
        R"(node%1["natural"~"peak|cave_entrance|spring|waterfall|cliff|bay|beach"]["name"];)",
        R"(node%1["leisure"~"park|nature_reserve"]["name"];)",
        R"(way%1["historic"]["name"];)",
        R"(way%1["tourism"]["name"];)",
        R"(way%1["leisure"~"park|nature_reserve"]["name"];)",
    };
    // Each selector goes on its own indented line inside the parenthesised union, all with the
    // same around filter.
    for (const char *selector : selectors)
        query
            += QStringLiteral("  ") + QString::fromLatin1(selector).arg(around) + QLatin1Char('\n');
    // "out center" asks the service to give ways a centre point, which overpassPlaces reads when
    // an element has no lat/lon of its own.
    query += QStringLiteral(");\nout center 80;\n");
    return query;
}

QUrl webMapAddress(const QUrl &base, double lat, double lon)
{
    const QString latText = coordinateText(lat);
    const QString lonText = coordinateText(lon);
    if (latText.isEmpty() || lonText.isEmpty())
        return {};
    // Trailing slashes are stripped and exactly one is put back, so a path of "/maps" or "/maps//"
    // both become "/maps/". Setting the query and fragment replaces any the base had.
    QUrl url = base;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1Char('/'));
    url.setQuery(QStringLiteral("mlat=%1&mlon=%2").arg(latText, lonText));
    url.setFragment(QStringLiteral("map=17/%1/%2").arg(latText, lonText));
    return url;
}

std::optional<GeoPoint> nominatimSearchPoint(const QString &answerText)
{
    const std::optional<QJsonDocument> document = parsed(answerText);
    // Only the first hit is looked at: if it lacks usable coordinates, the answer gives nothing
    // even when later hits have them.
    if (!document || !document->isArray())
        return std::nullopt;
    const QJsonArray hits = document->array();
    if (hits.isEmpty() || !hits.first().isObject())
        return std::nullopt;
    const QJsonObject first = hits.first().toObject();
    const std::optional<double> lat = decimalOf(first.value(QLatin1String("lat")));
    const std::optional<double> lon = decimalOf(first.value(QLatin1String("lon")));
    if (!lat || !lon)
        return std::nullopt;
    GeoPoint point{*lat, *lon, std::nullopt};
    const QJsonValue displayName = first.value(QLatin1String("display_name"));
    // A display_name that is present but not a text fails the whole answer; a blank one keeps the
    // point and leaves it without a label.
    if (!absent(displayName)) {
        if (!displayName.isString())
            return std::nullopt;
        // A blank name is no name: "Runt:" would have nothing after it.
        if (!displayName.toString().trimmed().isEmpty())
            point.label = displayName.toString();
    }
    return point;
}

std::optional<GeoPoint> photonPoint(const QString &answerText)
{
    const std::optional<QJsonDocument> document = parsed(answerText);
    if (!document || !document->isObject())
        return std::nullopt;
    // This one flag gathers the type checks for features, geometry, coordinates, each coordinate
    // and properties.
    bool broken = false;
    const QJsonArray features
        = arrayOrEmpty(document->object().value(QLatin1String("features")), broken);
    if (broken || features.isEmpty() || !features.first().isObject())
        return std::nullopt;
    const QJsonObject feature = features.first().toObject();
    const QJsonObject geometry = objectOrEmpty(feature.value(QLatin1String("geometry")), broken);
    const QJsonArray coordinates
        = arrayOrEmpty(geometry.value(QLatin1String("coordinates")), broken);
    // Coordinates come as [lon, lat]; any elements after the first two (such as an altitude) are
    // ignored.
    if (broken || coordinates.size() < 2)
        return std::nullopt;
    const std::optional<double> lon = numberOf(coordinates.at(0), broken);
    const std::optional<double> lat = numberOf(coordinates.at(1), broken);
    if (broken || !lat || !lon)
        return std::nullopt;

    const QJsonObject properties
        = objectOrEmpty(feature.value(QLatin1String("properties")), broken);
    if (broken)
        return std::nullopt;
    // The label joins whichever of name, city and country are non-blank, in that order: name "N"
    // and country "K" give "N, K". Numbers and truth values are written out as text.
    QStringList parts;
    for (const char *key : {"name", "city", "country"}) {
        const std::optional<QString> text = textFormOf(properties.value(QLatin1String(key)));
        if (text && !text->trimmed().isEmpty())
            parts << *text;
    }
    GeoPoint point{*lat, *lon, std::nullopt};
    if (!parts.isEmpty())
        point.label = parts.join(QStringLiteral(", "));
    return point;
}

QList<ExplorePlace> overpassPlaces(const QString &answerText, double lat, double lon)
{
    // Structural faults fail the whole list: an element that is not an object, tags of the wrong
    // type, or a position member of the wrong type. Elements without a name or without a position
    // are only skipped.
    const std::optional<QJsonDocument> document = parsed(answerText);
    if (!document || !document->isObject())
        return {};
    bool broken = false;
    const QJsonArray elements
        = arrayOrEmpty(document->object().value(QLatin1String("elements")), broken);
    if (broken)
        return {};

    QList<ExplorePlace> places;
    QSet<QString> names;
    for (const QJsonValue &value : elements) {
        if (!value.isObject())
            return {};
        const QJsonObject element = value.toObject();
        const QJsonObject tagObject = objectOrEmpty(element.value(QLatin1String("tags")), broken);
        if (broken)
            return {};
        const std::optional<PlaceTags> tags = tagsOf(tagObject);
        if (!tags)
            return {};
        const QString name = tags->value(QStringLiteral("name"));
        if (name.isEmpty())
            continue;

        std::optional<double> placeLat = numberOf(element.value(QLatin1String("lat")), broken);
        std::optional<double> placeLon = numberOf(element.value(QLatin1String("lon")), broken);
        const QJsonValue center = element.value(QLatin1String("center"));
        // When the element has no lat of its own (as for a way), the position comes from its
        // centre object. An element with lat but no lon is not looked up in its centre and is
        // skipped.
        if (!placeLat && !absent(center)) {
            const QJsonObject centre = objectOrEmpty(center, broken);
            placeLat = numberOf(centre.value(QLatin1String("lat")), broken);
            placeLon = numberOf(centre.value(QLatin1String("lon")), broken);
        }
        if (broken)
            return {};
        if (!placeLat || !placeLon)
            continue;

        // Duplicates are removed in answer order, before sorting, so a farther "Park" that comes
        // first keeps its place and a nearer "park" after it is dropped.
        const QString key = name.toLower();
        if (names.contains(key))
            continue;
        names.insert(key);
        places.append(ExplorePlace{name, placeCategory(*tags), *placeLat, *placeLon,
            haversineMetres(lat, lon, *placeLat, *placeLon), placeAddress(*tags)});
    }
    // A stable sort keeps places at equal distances in answer order; the cut to maxExplorePlaces
    // comes after it, so the nearest ones are kept.
    std::stable_sort(places.begin(), places.end(),
        [](const ExplorePlace &a, const ExplorePlace &b) { return a.distance < b.distance; });
    if (places.size() > maxExplorePlaces)
        places.resize(maxExplorePlaces);
    return places;
}

} // namespace lykoro
