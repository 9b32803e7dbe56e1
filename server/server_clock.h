#pragma once

#include <QString>
#include <atomic>
#include <optional>

namespace lykoro::server {

// The server's notion of "now", in microseconds since the epoch (UTC). Tests may move it forward
// to let codes and tokens expire; the shift is atomic so another thread may set it.
class ServerClock {
public:
    qint64 nowMicros() const;
    qint64 nowSeconds() const { return nowMicros() / 1000000; }

    void advance(qint64 seconds) { m_offsetMicros += seconds * 1000000; }

    // The insert time of a new row: now, but strictly later than the previous one handed out,
    // so rows inserted in the same microsecond still have a stable newest-first order.
    qint64 nextRowTimestamp();

private:
    std::atomic<qint64> m_offsetMicros{0};
    qint64 m_lastRowTimestamp = 0;
};

// "2025-05-01T12:34:56.789012+00:00", the form timestamps have in table rows.
QString formatRowTimestamp(qint64 micros);
// "2025-05-01T12:34:56.789012Z", the form of times in auth answers.
QString formatAuthTimestamp(qint64 micros);
// "2025-05-01T12:34:56.789Z", the form of realtime commit times.
QString formatCommitTimestamp(qint64 micros);

// Reads an ISO-8601 date or date-time ("2025-05-01", "2025-05-01 12:00", "...T12:00:00.5+02:00",
// "...Z"). A missing zone means UTC. Returns nothing for text that is not a valid time.
std::optional<qint64> parseTimestamp(const QString &text);

} // namespace lykoro::server
