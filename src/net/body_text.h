#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lykoro {

// A response body as text, decoded by the character set its content type names. Without a
// named set, a JSON content type is read as UTF-8 and anything else as ISO-8859-1. Nothing when
// the named set is unknown or the bytes are not valid in it.
std::optional<QString> bodyText(const QByteArray &contentType, const QByteArray &body);

} // namespace lykoro
