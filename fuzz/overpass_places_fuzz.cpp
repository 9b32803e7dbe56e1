// The places of an Overpass answer around a point: at most the kept number, each named once
// (ignoring case), nearest first, every distance a real one.
// Input: the Content-Type line, then the body; the search point is fixed.
#include "place_search.h"
#include "place_search_fuzz.h"

#include <QSet>
#include <cmath>

using namespace lykoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView rest(data, qsizetype(size));
    const std::optional<QString> text = fuzz::answerText(rest);
    if (!text)
        return 0;
    const QList<ExplorePlace> places = overpassPlaces(*text, 59.3293, 18.0686);
    FUZZ_REQUIRE(places.size() <= maxExplorePlaces);
    QSet<QString> names;
    double previous = 0;
    for (const ExplorePlace &place : places) {
        FUZZ_REQUIRE(!place.name.isEmpty());
        FUZZ_REQUIRE(!names.contains(place.name.toLower()));
        names.insert(place.name.toLower());
        FUZZ_REQUIRE(std::isfinite(place.distance) && place.distance >= previous);
        previous = place.distance;
        FUZZ_REQUIRE(!place.category.isEmpty());
    }
    return 0;
}
