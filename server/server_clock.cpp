/*
 * Keeps the server's clock as the system time plus an atomic offset, hands out strictly increasing
 * row timestamps, and turns microsecond timestamps into ISO-8601 text and back. The three
 * formatters share dateTimePart and fractionDigits, which both split the value with floor
 * division, so a time before the epoch still gets whole seconds rounded down and a fraction from 0
 * to 999999. parseTimestamp goes the other way and subtracts any zone offset in the text to give
 * UTC microseconds.
 */
#include "server_clock.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <chrono>

namespace lykoro::server {

namespace {

// C++ division truncates toward zero, so one is subtracted when there is a remainder and the signs
// differ: floorDiv(-1500000, 1000000) is -1 - 1 = -2, not -1.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

QString dateTimePart(qint64 micros)
{
    const qint64 seconds = floorDiv(micros, 1000000);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString fractionDigits(qint64 micros, int digits)
{
    // For -1500000 this is -1500000 - (-2000000) = 500000, so the time reads
    // 1969-12-31T23:59:58.500000.
    qint64 fraction = micros - floorDiv(micros, 1000000) * 1000000;
    // Three digits truncate and do not round: 789012 gives 789.
    if (digits == 3)
        fraction /= 1000;
    // Left-padded with zeros to the width: a fraction of 5 with six digits gives "000005".
    return QStringLiteral("%1").arg(fraction, digits, 10, QLatin1Char('0'));
}

} // namespace

qint64 ServerClock::nowMicros() const
{
    using namespace std::chrono;
    const qint64 system
        = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // The offset is loaded atomically because advance may change it from another thread.
    return system + m_offsetMicros.load();
}

// If the clock has not moved, or has gone back, the previous value plus one is returned: two calls
// in microsecond 1000 give 1000 and 1001.
qint64 ServerClock::nextRowTimestamp()
{
    qint64 now = nowMicros();
    if (now <= m_lastRowTimestamp)
        now = m_lastRowTimestamp + 1;
    m_lastRowTimestamp = now;
    return now;
}

QString formatRowTimestamp(qint64 micros)
{
    return dateTimePart(micros) + QLatin1Char('.') + fractionDigits(micros, 6)
        + QStringLiteral("+00:00");
}

QString formatAuthTimestamp(qint64 micros)
{
    return dateTimePart(micros) + QLatin1Char('.') + fractionDigits(micros, 6) + QLatin1Char('Z');
}

QString formatCommitTimestamp(qint64 micros)
{
    return dateTimePart(micros) + QLatin1Char('.') + fractionDigits(micros, 3) + QLatin1Char('Z');
}

std::optional<qint64> parseTimestamp(const QString &text)
{
    // Built once. The groups are: 1 to 3 the date, 4 to 6 the time (hours and minutes required,
    // seconds optional), 7 the fraction, 8 a Z, 9 to 11 the sign, hours and optional minutes of an
    // offset.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{4})-(\\d{2})-(\\d{2})"
                       "(?:[Tt ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?)?"
                       "\\s*(?:([Zz])|([+-])(\\d{2})(?::?(\\d{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // QDate rejects dates that do not exist, such as 2025-02-30.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (m.capturedLength(4) > 0) {
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0;
    }
    // A leap second of 60 is refused as well.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 fraction = 0;
    if (m.capturedLength(7) > 0) {
        // Only six digits are kept and fewer are padded: ".5" gives 500000, ".1234567" gives
        // 123456.
        QString digits = m.captured(7).left(6);
        while (digits.size() < 6)
            digits.append(QLatin1Char('0'));
        fraction = digits.toLongLong();
    }
    qint64 offsetSeconds = 0;
    if (m.capturedLength(9) > 0) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.capturedLength(11) > 0 ? m.captured(11).toInt() : 0;
        // Offsets are accepted up to 15:59 either way.
        if (hours > 15 || minutes > 59)
            return std::nullopt;
        offsetSeconds
            = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime utc(date, QTime(hour, minute, second), Qt::UTC);
    // The offset is subtracted from the wall time: "2025-05-01T12:00+02:00" gives 10:00 UTC.
    return (utc.toSecsSinceEpoch() - offsetSeconds) * 1000000 + fraction;
}

} // namespace lykoro::server
