#include "address_budget.h"

namespace lykoro::server {

QHostAddress clientKey(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(v4) : address;
}

AddressBudget::AddressBudget(int allowed, qint64 windowMicros)
    : m_allowed(allowed)
    , m_window(windowMicros)
{
}

bool AddressBudget::take(const QHostAddress &address, qint64 nowMicros)
{
    if (m_allowed <= 0)
        return true; // no limit
    if (m_windows.size() >= m_sweepAt)
        forgetEnded(nowMicros);
    Window &window = m_windows[clientKey(address)];
    // A clock set back also starts a new window rather than holding a client for ever.
    if (window.used == 0 || nowMicros - window.start >= m_window || nowMicros < window.start)
        window = Window{nowMicros, 0};
    if (window.used >= m_allowed)
        return false;
    ++window.used;
    return true;
}

void AddressBudget::forgetEnded(qint64 nowMicros)
{
    m_windows.removeIf([&](const auto &entry) {
        return nowMicros - entry.value().start >= m_window || nowMicros < entry.value().start;
    });
    // Many clients inside their windows at once: sweep again only after as many more arrive.
    m_sweepAt = qMax<qsizetype>(1024, m_windows.size() * 2);
}

} // namespace lykoro::server
