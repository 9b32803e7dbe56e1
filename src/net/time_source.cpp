#include "time_source.h"

#include <QTimer>
#include <limits>

namespace lykoro {

SteadyTimeSource::SteadyTimeSource()
{
    m_elapsed.start();
}

qint64 SteadyTimeSource::nowMs() const
{
    return m_elapsed.elapsed();
}

void SteadyTimeSource::callAfter(qint64 delayMs, QObject *context, std::function<void()> fn)
{
    // A coarse timer may fire early by a few per cent, which would break a one-second gate.
    QTimer::singleShot(int(qBound(qint64(0), delayMs, qint64(std::numeric_limits<int>::max()))),
        Qt::PreciseTimer, context, std::move(fn));
}

} // namespace lykoro
