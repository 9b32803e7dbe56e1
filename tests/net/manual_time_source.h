#pragma once

#include "time_source.h"

#include <QList>
#include <QPointer>

namespace lykoro::test {

// A clock that moves only when the test says so; delayed calls run as it passes their time.
class ManualTimeSource : public TimeSource {
public:
    qint64 nowMs() const override { return m_now; }
    void callAfter(qint64 delayMs, QObject *context, std::function<void()> fn) override
    {
        m_pending.append({m_now + delayMs, context, std::move(fn)});
    }
    void advance(qint64 ms)
    {
        m_now += ms;
        for (qsizetype i = 0; i < m_pending.size();) {
            if (m_pending[i].due > m_now) {
                ++i;
                continue;
            }
            const Pending due = m_pending.takeAt(i);
            if (due.context)
                due.fn();
            i = 0;
        }
    }
    int pendingCalls() const { return int(m_pending.size()); }

private:
    struct Pending {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    qint64 m_now = 100000;
    QList<Pending> m_pending;
};

} // namespace lykoro::test
