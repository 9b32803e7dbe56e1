/*
 * Parses ISO-8601 date-times with one cached regular expression and then checks each part with
 * Qt's own date and time validation. read() does all the work and returns the instant to the
 * millisecond plus the microseconds left over. parseIsoDateTime keeps only the instant, while
 * parseIsoMicros folds both into one microsecond count. A zone suffix shifts the clock time to UTC
 * by its offset; without one, the text is taken as this machine's local time.
 */
#include "models/iso_time.h"

#include <QRegularExpression>

namespace lykoro {

namespace {

// The function-local static builds the pattern once, on first use, and every later call reuses it.
const QRegularExpression &isoPattern()
{
    // 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 fraction, 8 zone
    static const QRegularExpression re(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})"
                       "(?:[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
                       "([Zz]|[+-][0-9]{2}(?::?[0-9]{2})?)?)?$"));
    return re;
}

int number(const QRegularExpressionMatch &m, int group)
{
    // The pattern admits only digits in groups 1-6, so toInt reads them directly; group 6 is
    // optional and its caller checks hasCaptured first.
    return m.capturedView(group).toInt();
}

// Seconds east of UTC for "Z", "+hh", "+hhmm" or "+hh:mm"; nullopt when out of range.
std::optional<int> offsetSeconds(QStringView zone)
{
    // The compare is case-insensitive, so "z" also matches. The pattern allows only Z/z or a
    // signed offset, so any other zone starts with + or -.
    if (zone.compare(u"Z", Qt::CaseInsensitive) == 0)
        return 0;
    const int sign = zone.front() == u'-' ? -1 : 1;
    // digits is "hh", "hhmm" or "hh:mm", and right(2) takes the minutes in both longer forms. For
    // example, "+05:30" gives hours 5, minutes 30 and 19800 seconds.
    QStringView digits = zone.mid(1);
    const int hours = digits.left(2).toInt();
    int minutes = 0;
    if (digits.size() > 2)
        minutes = digits.right(2).toInt();
    // An offset such as "+24" or "+05:60" gives nullopt, and read() then rejects the whole text.
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
}

} // namespace

namespace {

// The instant a text names, to the millisecond, and the microseconds beyond it (0-999).
struct Reading {
    QDateTime instant;
    int extraMicros = 0;
};

std::optional<Reading> read(QStringView text)
{
    const QRegularExpressionMatch m = isoPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;

    // QDate marks an impossible day such as 2025-02-30 as invalid, so it is rejected rather than
    // rolled over.
    const QDate date(number(m, 1), number(m, 2), number(m, 3));
    if (!date.isValid())
        return std::nullopt;

    // A text with a date alone keeps this midnight.
    QTime time(0, 0);
    int extraMicros = 0;
    if (m.hasCaptured(4)) {
        int ms = 0;
        if (m.hasCaptured(7)) {
            // Six digits count: the milliseconds and the microseconds beyond them; nanoseconds
            // are dropped.
            const QString fraction = m.captured(7).left(6).leftJustified(6, u'0');
            // For example, "789012" gives ms 789 and extraMicros 12. "5" is padded to "500000" and
            // gives 500 ms. "1234567" is cut to "123456".
            ms = fraction.left(3).toInt();
            extraMicros = fraction.mid(3).toInt();
        }
        // Seconds default to 0 when the text has only hh:mm. QTime rejects an hour of 24 or a
        // minute of 60.
        time = QTime(number(m, 4), number(m, 5), m.hasCaptured(6) ? number(m, 6) : 0, ms);
        if (!time.isValid())
            return std::nullopt;
    }

    QDateTime result;
    if (m.hasCaptured(8)) {
        const std::optional<int> offset = offsetSeconds(m.capturedView(8));
        if (!offset)
            return std::nullopt;
        // Subtracting the offset converts to UTC, so "12:00+02:00" becomes 10:00 UTC.
        result = QDateTime(date, time, Qt::UTC).addSecs(-*offset);
    } else {
        result = QDateTime(date, time, Qt::LocalTime).toUTC();
    }
    if (!result.isValid())
        return std::nullopt;
    return Reading{result, extraMicros};
}

} // namespace

std::optional<QDateTime> parseIsoDateTime(QStringView text)
{
    if (const std::optional<Reading> reading = read(text))
        return reading->instant;
    return std::nullopt;
}

std::optional<qint64> parseIsoMicros(QStringView text)
{
    if (const std::optional<Reading> reading = read(text))
        return reading->instant.toMSecsSinceEpoch() * 1000 + reading->extraMicros;
    return std::nullopt;
}

} // namespace lykoro
