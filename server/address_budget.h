#pragma once

#include <QHash>
#include <QHostAddress>

namespace lykoro::server {

// One key per client: an IPv4 peer reached over an IPv6 socket counts as its IPv4 address.
QHostAddress clientKey(const QHostAddress &address);

// How many times each client address may do something within a window of time (a fixed window
// that starts at its first use). Times are the caller's, so a driven clock drives it.
class AddressBudget {
public:
    AddressBudget(int allowed, qint64 windowMicros);

    // Counts one use by `address` at `nowMicros`; false once its window's uses are spent.
    bool take(const QHostAddress &address, qint64 nowMicros);

private:
    struct Window {
        qint64 start = 0;
        int used = 0;
    };
    void forgetEnded(qint64 nowMicros);

    int m_allowed;
    qint64 m_window;
    QHash<QHostAddress, Window> m_windows;
    qsizetype m_sweepAt = 1024; // windows held before the ended ones are dropped
};

} // namespace lykoro::server
