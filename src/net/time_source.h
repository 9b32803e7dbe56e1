#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>

namespace lykoro {

// Monotonic time and delayed calls for code that waits between actions. The default reads the
// steady clock and uses QTimer; tests put a hand-driven source in its place.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Milliseconds since an arbitrary fixed start; never goes back.
    virtual qint64 nowMs() const = 0;
    // Calls fn once after delayMs, unless context is gone by then.
    virtual void callAfter(qint64 delayMs, QObject *context, std::function<void()> fn) = 0;
};

class SteadyTimeSource : public TimeSource {
public:
    SteadyTimeSource();
    qint64 nowMs() const override;
    void callAfter(qint64 delayMs, QObject *context, std::function<void()> fn) override;

private:
    QElapsedTimer m_elapsed;
};

} // namespace lykoro
