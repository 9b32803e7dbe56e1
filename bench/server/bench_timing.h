#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

namespace benchserver {

// Runs the event loop until `done` holds or `ms` pass, looking every `stepMs`; returns `done()`.
inline bool waitFor(const std::function<bool()> &done, int ms, int stepMs = 2)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(stepMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The median of `values` in milliseconds (0 when there are none).
inline double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

// The largest of `values` (0 when there are none).
inline double maxOf(const QList<double> &values)
{
    return values.isEmpty() ? 0.0 : *std::max_element(values.cbegin(), values.cend());
}

// Median wall time of `runs` calls of `job`, in milliseconds.
inline double medianMs(int runs, const std::function<void()> &job)
{
    QList<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        job();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// Medians of two jobs timed alternately, the order swapped every round (a b, b a, a b, ...), so
// that a change in the machine's load during the run, and whatever one request leaves behind for
// the next, affect both alike. Returns {median of a, median of b} in milliseconds.
inline std::pair<double, double> alternateMedianMs(
    int runs, const std::function<void()> &a, const std::function<void()> &b)
{
    QList<double> ta, tb;
    const auto time = [](const std::function<void()> &job, QList<double> &into) {
        QElapsedTimer timer;
        timer.start();
        job();
        into.append(double(timer.nsecsElapsed()) / 1e6);
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            time(a, ta);
            time(b, tb);
        } else {
            time(b, tb);
            time(a, ta);
        }
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta.at(ta.size() / 2), tb.at(tb.size() / 2)};
}

} // namespace benchserver
