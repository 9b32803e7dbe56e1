#pragma once

#include "models/clock.h"

#include <QList>

namespace lykoro {

// Time limits of the realtime socket. The defaults suit a hosted backend; tests make them short.
struct RealtimeTiming {
    int heartbeatMs = 25000;
    // How long a join may wait for its reply; the first join of a channel also counts the time
    // spent waiting for the socket.
    int joinTimeoutMs = 10000;
    // Delays before the n-th reconnect of the socket or rejoin of a channel; the last one repeats.
    QList<int> backoffMs{1000, 2000, 5000, 10000};
    // Each delay is spread by up to this fraction either way, so that many clients do not come
    // back in step (0 keeps the delays exact).
    double jitter = 0.2;
};

// When the session's access token is renewed.
struct AuthTiming {
    // Seconds before expiry at which the timer refreshes the token (at most a quarter of a short
    // token's lifetime).
    qint64 refreshAheadSecs = 120;
    // Seconds before expiry at which a request refreshes the token before it is sent.
    qint64 requestMarginSecs = 30;
    // After a timer refresh that could not reach the server: the first delay before the next
    // try, doubled on every further failure up to the maximum.
    int retryFirstMs = 5000;
    int retryMaxMs = 60000;
};

// The clock and time limits of one backend client.
struct ClientTiming {
    Clock clock; // empty: the system clock
    // A transfer that makes no progress for this long fails.
    int transferTimeoutMs = 30000;
    AuthTiming auth;
    RealtimeTiming realtime;
};

} // namespace lykoro
