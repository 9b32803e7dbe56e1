/*
 * Keeps one lane per key string, made on its first submit and never removed. submit(),
 * jobFinished() and a lane's wake-up timer all lead to pump(), which starts waiting jobs front
 * first while the lane is under its limit and its interval has passed. withdraw() only takes out
 * jobs still waiting, and m_laneOf maps every submitted job, waiting or running, to its lane key.
 */
#include "request_scheduler.h"

#include <algorithm>

namespace lykoro {

RequestScheduler::RequestScheduler(std::shared_ptr<TimeSource> time, QObject *parent)
    : QObject(parent)
    , m_time(time ? std::move(time) : std::make_shared<SteadyTimeSource>())
{
}

RequestScheduler::~RequestScheduler() = default;

void RequestScheduler::submit(const QString &lane, const LaneLimits &limits, ScheduledJob *job)
{
    auto &slot = m_lanes[lane];
    if (!slot)
        slot = std::make_shared<Lane>();
    slot->limits = limits;
    // The latest submit's limits replace the lane's, and a maxInFlight of 0 or less becomes 1 so
    // the lane can still start jobs.
    slot->limits.maxInFlight = std::max(1, limits.maxInFlight);
    slot->waiting.push_back(job);
    m_laneOf.insert(job, lane);
    pump(lane);
}

bool RequestScheduler::withdraw(ScheduledJob *job)
{
    const auto it = m_laneOf.constFind(job);
    if (it == m_laneOf.constEnd())
        return false;
    const std::shared_ptr<Lane> lane = m_lanes.value(*it);
    const auto pos = std::find(lane->waiting.begin(), lane->waiting.end(), job);
    // A running job is not in the queue, so it stays mapped until jobFinished() releases it.
    if (pos == lane->waiting.end())
        return false;
    lane->waiting.erase(pos);
    m_laneOf.erase(it);
    return true;
}

void RequestScheduler::jobFinished(ScheduledJob *job)
{
    const QString key = m_laneOf.take(job);
    const std::shared_ptr<Lane> lane = m_lanes.value(key);
    if (!lane || !lane->running.remove(job))
        return;
    pump(key);
}

int RequestScheduler::runningCount(const QString &lane) const
{
    const auto found = m_lanes.value(lane);
    return found ? int(found->running.size()) : 0;
}

int RequestScheduler::waitingCount(const QString &lane) const
{
    const auto found = m_lanes.value(lane);
    return found ? int(found->waiting.size()) : 0;
}

void RequestScheduler::pump(const QString &key)
{
    // Held by value: a job started below may submit to a new lane and rehash the table.
    const std::shared_ptr<Lane> lane = m_lanes.value(key);
    if (!lane)
        return;
    while (!lane->waiting.empty() && lane->running.size() < lane->limits.maxInFlight) {
        // A lane's first start is never held back. Example: interval 1000, last start 5000, now
        // 5400 gives due 6000 and a wake-up in 600 ms.
        if (lane->limits.minStartIntervalMs > 0 && lane->hasStarted) {
            const qint64 due = lane->lastStartMs + lane->limits.minStartIntervalMs;
            const qint64 now = m_time->nowMs();
            if (now < due) {
                // One timer per lane at most, so later pumps just return until it fires.
                if (!lane->wakeUpPending) {
                    lane->wakeUpPending = true;
                    m_time->callAfter(due - now, this, [this, key, lane] {
                        lane->wakeUpPending = false;
                        pump(key);
                    });
                }
                return;
            }
        }
        ScheduledJob *job = lane->waiting.front();
        lane->waiting.pop_front();
        // The job counts as running before startJob(), so a jobFinished() called from inside it
        // finds the job.
        lane->running.insert(job);
        lane->lastStartMs = m_time->nowMs();
        lane->hasStarted = true;
        job->startJob();
    }
}

} // namespace lykoro
