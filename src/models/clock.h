#pragma once

#include <QDateTime>
#include <functional>

namespace lykoro {

// A source of "now". Code that needs the current time takes a Clock so tests can fix it;
// an empty Clock means the system clock.
using Clock = std::function<QDateTime()>;

// The clock's current time in UTC, or the system's when the clock is empty.
inline QDateTime currentUtc(const Clock &clock)
{
    return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
}

} // namespace lykoro
