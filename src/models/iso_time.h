#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

namespace lykoro {

// Reads an ISO-8601 date and time in the extended form the backend writes, e.g.
// "2025-05-01T12:34:56.789012+00:00". Accepted: a date alone (midnight), or a date, "T"/"t"/" "
// and hh:mm[:ss[.fraction]] with a fraction of any length (kept to the millisecond, the rest
// dropped), then optionally "Z"/"z" or an offset ±hh, ±hhmm or ±hh:mm. A text without a zone is
// local time of this machine. The result is in UTC; nullopt when the text is no such date.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

// The same reading as microseconds since 1970-01-01T00:00:00Z, with the fraction kept to the
// microsecond: for ordering instants that share a millisecond.
std::optional<qint64> parseIsoMicros(QStringView text);

} // namespace lykoro
