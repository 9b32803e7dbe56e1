#pragma once

#include "time_source.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <memory>

namespace lykoro {

// One unit of work that the scheduler starts when its lane has room.
class ScheduledJob {
public:
    virtual ~ScheduledJob() = default;
    virtual void startJob() = 0;
};

// What one lane (one service on one host) may do at once.
struct LaneLimits {
    int maxInFlight = 2;
    qint64 minStartIntervalMs = 0; // least time between two starts; 0 for none
};

// Starts jobs lane by lane: at most maxInFlight running, the rest waiting in arrival order,
// and no start sooner than the interval after the lane's previous start. A job leaves with
// jobFinished() once it has run, or withdraw() while still waiting (it is then never started).
// QNetworkAccessManager has no public per-host connection setting in Qt 6.4, hence this.
class RequestScheduler : public QObject {
    Q_OBJECT
public:
    explicit RequestScheduler(std::shared_ptr<TimeSource> time, QObject *parent = nullptr);
    ~RequestScheduler() override;

    // Queues the job on the lane and starts it at once when the lane allows.
    void submit(const QString &lane, const LaneLimits &limits, ScheduledJob *job);
    // Takes a waiting job out of its queue; false when it was not waiting.
    bool withdraw(ScheduledJob *job);
    // Frees the running job's place and starts the next waiting one.
    void jobFinished(ScheduledJob *job);

    int runningCount(const QString &lane) const;
    int waitingCount(const QString &lane) const;

private:
    struct Lane {
        LaneLimits limits;
        std::deque<ScheduledJob *> waiting;
        QSet<ScheduledJob *> running;
        qint64 lastStartMs = 0;
        bool hasStarted = false;
        bool wakeUpPending = false;
    };
    void pump(const QString &key);

    std::shared_ptr<TimeSource> m_time;
    QHash<QString, std::shared_ptr<Lane>> m_lanes;
    QHash<ScheduledJob *, QString> m_laneOf;
};

} // namespace lykoro
