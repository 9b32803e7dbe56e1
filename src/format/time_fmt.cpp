/*
 * Writes instants for people in Swedish: full dates in a zone, or rough ages in minutes, hours or
 * days, which fall back to the full date from seven days on. The one-argument forms use the
 * Stockholm zone and take "now" from a clock.
 */
#include "format/time_fmt.h"

#include "error.h"

namespace lykoro {

namespace {

const char *const monthNames[12]
    = {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"};

constexpr qint64 msPerMinute = 60 * 1000;

} // namespace

const QTimeZone &TimeFmt::sthlm()
{
    // A function-local static, so the zone is looked up once on first use and then shared.
    static const QTimeZone zone(QByteArrayLiteral("Europe/Stockholm"));
    return zone;
}

QString TimeFmt::full(const QDateTime &instant)
{
    return full(instant, sthlm());
}

QString TimeFmt::ago(const QDateTime &instant, const Clock &clock)
{
    return ago(instant, currentUtc(clock), sthlm());
}

QString TimeFmt::full(const QDateTime &instant, const QTimeZone &zone)
{
    // An invalid instant returns before the zone check, so it never throws.
    if (!instant.isValid())
        return {};
    if (!zone.isValid())
        throw Error(QStringLiteral(
            "The time zone Europe/Stockholm is missing from the time-zone database"));
    const QDateTime wall = instant.toTimeZone(zone);
    const QDate d = wall.date();
    const QTime t = wall.time();
    return QStringLiteral("%1 %2 %3 · %4:%5")
        .arg(d.day())
        .arg(QLatin1String(monthNames[d.month() - 1]))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString TimeFmt::ago(const QDateTime &instant, const QDateTime &now, const QTimeZone &zone)
{
    if (!instant.isValid() || !now.isValid())
        return {};
    // Whole units, fractions dropped towards zero; a future instant gives a negative count.
    const qint64 minutes = instant.msecsTo(now) / msPerMinute;
    if (minutes < 1)
        return QStringLiteral("nyss");
    if (minutes < 60)
        return QStringLiteral("%1 min sedan").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1 h sedan").arg(hours);
    const qint64 days = hours / 24;
    if (days < 7)
        return QStringLiteral("%1 d sedan").arg(days);
    // Only this branch needs the zone, so an invalid zone throws only for instants seven or more
    // days old.
    return full(instant, zone);
}

} // namespace lykoro
