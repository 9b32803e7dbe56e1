#pragma once

#include "models/explore_place.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace lykoro {

// The tags of one map element (key to value), as the Overpass API gives them.
using PlaceTags = QHash<QString, QString>;

// The most places a search keeps.
inline constexpr int maxExplorePlaces = 40;

// Great-circle distance in metres between two points given in degrees (haversine formula,
// earth radius 6 371 000 m).
double haversineMetres(double lat1, double lon1, double lat2, double lon2);

// "Historiskt: {value}", "Sevärdhet: {value}", "Natur: {value}" or "Friluft: {value}" after the
// first of historic, tourism, natural and leisure that is tagged; "Plats" when none is.
QString placeCategory(const PlaceTags &tags);

// "{street} {number}, {city}" from the addr: tags, leaving out what is missing (a number without
// a street is not used); nothing when there is neither street nor city.
std::optional<QString> placeAddress(const PlaceTags &tags);

// Text as one component of a URI: UTF-8, every byte outside the unreserved characters of
// RFC 2396 (letters, digits and - _ . ! ~ * ' ( )) escaped as %XX.
QByteArray uriComponent(const QString &text);

// One field of an application/x-www-form-urlencoded body: "name=value" with spaces as "+".
QByteArray formField(const QString &name, const QString &value);

// The Overpass query for named sights, historic sites, natural features and parks within
// radius metres of a point. Empty when a coordinate is not finite.
QString overpassQuery(int radius, double lat, double lon);

// The web map's address with a pin on (lat, lon) and the view at zoom 17 centred on it:
// "{base}/?mlat={lat}&mlon={lon}#map=17/{lat}/{lon}". Empty when a coordinate is not finite.
QUrl webMapAddress(const QUrl &base, double lat, double lon);

// Parsers of the services' answers (already decoded text). Each is total: anything that is
// not the expected shape gives nothing or an empty list, never a partial result.

// The first hit of a Nominatim search answer.
std::optional<GeoPoint> nominatimSearchPoint(const QString &answerText);
// The first feature of a Photon answer (coordinates longitude first).
std::optional<GeoPoint> photonPoint(const QString &answerText);
// The named places of an Overpass answer around (lat, lon): one per name (ignoring case, the
// first one in the answer wins), nearest first, at most maxExplorePlaces.
QList<ExplorePlace> overpassPlaces(const QString &answerText, double lat, double lon);

} // namespace lykoro
