#pragma once

#include "models/clock.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace lykoro {

// Writes instants for people, in Swedish and in the Stockholm zone.
class TimeFmt {
public:
    TimeFmt() = delete;

    // "5 jan 2024 · 09:07": day, month abbreviation, year, hh:mm in Europe/Stockholm with the
    // offset valid at that instant. Throws lykoro::Error when the zone is not in the time-zone
    // database. An invalid instant gives the empty text.
    static QString full(const QDateTime &instant);

    // How long ago the instant was, measured against the clock (the system clock when empty):
    // "nyss" under a minute (and for instants in the future), "{n} min sedan", "{n} h sedan",
    // "{n} d sedan", and from 7 whole days on full(instant), which can throw like full.
    // An invalid instant gives the empty text.
    static QString ago(const QDateTime &instant, const Clock &clock = {});

    // The same, written in the given zone and measured from the given now (each may be given in any
    // zone or offset). An invalid zone makes the texts that need it throw lykoro::Error.
    static QString full(const QDateTime &instant, const QTimeZone &zone);
    static QString ago(const QDateTime &instant, const QDateTime &now, const QTimeZone &zone);

    // Europe/Stockholm, looked up the first time it is needed and kept. May be invalid when the
    // time-zone database lacks it.
    static const QTimeZone &sthlm();
};

} // namespace lykoro
