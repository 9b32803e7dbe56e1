// The reading of outside services' answers as text by their declared character set.
// Input: the Content-Type header value on the first line, the body after it.
#include "body_text.h"
#include "fuzz_support.h"

using namespace lykoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView rest(data, qsizetype(size));
    const QByteArray contentType = lykoro::fuzz::takeLine(rest);
    const QByteArray body = rest.toByteArray();
    const std::optional<QString> text = bodyText(contentType, body);
    // Without a named set, anything but JSON is ISO-8859-1: every byte is one character.
    const QByteArray lower = contentType.toLower();
    if (!lower.contains("charset") && !lower.contains("json"))
        FUZZ_REQUIRE(text && text->size() == body.size());
    return 0;
}
