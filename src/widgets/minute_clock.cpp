#include "minute_clock.h"

namespace lykoro {

namespace {
// A timer may fire a little before its time; waiting this much longer makes sure the minute
// has turned when it does.
constexpr int kLateMargin = 20;
} // namespace

MinuteClock::MinuteClock(QObject *parent)
    : MinuteClock(Clock{}, parent)
{
}

MinuteClock::MinuteClock(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_now(currentUtc(m_clock))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MinuteClock::tick);
    schedule();
}

void MinuteClock::setNow(const QDateTime &now)
{
    m_pinned = true;
    m_timer.stop();
    update(now.toUTC());
}

void MinuteClock::resume()
{
    m_pinned = false;
    tick();
}

void MinuteClock::tick()
{
    if (m_pinned)
        return;
    update(currentUtc(m_clock));
    schedule();
}

int MinuteClock::msecsToNextMinute(const QDateTime &time)
{
    const qint64 intoMinute = time.toMSecsSinceEpoch() % 60000;
    // Times before 1970 count backwards from the epoch.
    return int(60000 - (intoMinute < 0 ? intoMinute + 60000 : intoMinute));
}

void MinuteClock::update(const QDateTime &now)
{
    if (m_now == now)
        return;
    m_now = now;
    Q_EMIT nowChanged();
}

void MinuteClock::schedule()
{
    m_timer.start(msecsToNextMinute(m_now) + kLateMargin);
}

} // namespace lykoro
