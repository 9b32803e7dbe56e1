// The two geocoders' answers (Nominatim's search, Photon's features): a point found is one the
// map can show, and its name, when it has one, is not blank.
// Input: a first byte choosing the service ('n' or anything else), then the Content-Type line
// and the body.
#include "place_search.h"
#include "place_search_fuzz.h"

#include <cmath>

using namespace lykoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool nominatim = data[0] == 'n';
    QByteArrayView rest(data + 1, qsizetype(size - 1));
    const std::optional<QString> text = fuzz::answerText(rest);
    if (!text)
        return 0;
    const std::optional<GeoPoint> point
        = nominatim ? nominatimSearchPoint(*text) : photonPoint(*text);
    if (point) {
        FUZZ_REQUIRE(std::isfinite(point->lat) && std::isfinite(point->lon));
        FUZZ_REQUIRE(!point->label || !point->label->trimmed().isEmpty());
    }
    return 0;
}
