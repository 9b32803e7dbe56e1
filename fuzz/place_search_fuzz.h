#pragma once

#include "body_text.h"
#include "fuzz_support.h"

#include <QString>
#include <optional>

// The place finder's answers reach their parsers as the service hands them on: the first line
// of an input is the Content-Type header value, the rest the body, decoded by that type.
namespace lykoro::fuzz {

inline std::optional<QString> answerText(QByteArrayView &rest)
{
    const QByteArray contentType = takeLine(rest);
    return bodyText(contentType, rest.toByteArray());
}

} // namespace lykoro::fuzz
