// The place label read from a reverse-geocoding answer, as the location helper reads it: the
// body decoded by its content type, then the JSON read.
// Input: the Content-Type header value on the first line, the body after it.
#include "body_text.h"
#include "fuzz_support.h"
#include "reverse_label.h"

using namespace lykoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView rest(data, qsizetype(size));
    const QByteArray contentType = lykoro::fuzz::takeLine(rest);
    const std::optional<QString> text = bodyText(contentType, rest.toByteArray());
    if (!text)
        return 0;
    reverseLabel(*text);
    return 0;
}
