#pragma once

#include "models/clock.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// The time that views measure "how long ago" against, moved on at each whole minute by one
// timer for the whole engine, so that every "2 min sedan" on screen ticks on together without
// a timer per view: Fmt.agoAt(post.createdAt, MinuteClock.now).
//
// Writing `now` pins the time (tests and still pictures); resume() goes back to the clock.
class MinuteClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY nowChanged)

public:
    // Follows the system clock.
    explicit MinuteClock(QObject *parent = nullptr);
    // Follows `clock` (the system clock when empty); for tests that move the time themselves.
    explicit MinuteClock(Clock clock, QObject *parent = nullptr);

    QDateTime now() const { return m_now; }
    void setNow(const QDateTime &now);
    bool isPinned() const { return m_pinned; }

    // Reads the clock again, and waits for the next whole minute from there.
    Q_INVOKABLE void resume();

    // How long the timer waits now, in ms; -1 while pinned.
    int nextTickIn() const { return m_timer.isActive() ? m_timer.interval() : -1; }
    // What the timer does when it fires.
    void tick();

    // Milliseconds from `time` to the start of the next minute (1 to 60000).
    static int msecsToNextMinute(const QDateTime &time);

Q_SIGNALS:
    void nowChanged();

private:
    void update(const QDateTime &now);
    void schedule();

    Clock m_clock;
    QDateTime m_now;
    QTimer m_timer;
    bool m_pinned = false;
};

} // namespace lykoro
