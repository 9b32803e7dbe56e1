#pragma once

#include "error.h"

#include <QNetworkReply>
#include <QString>

namespace lykoro {

// The failure of a request that got no usable answer from the server, worded for the user (in
// Swedish) by kind: no connection, no answer in time, a certificate or secure-connection
// problem. `timeoutMs` is the transfer time limit the request had; `certificateRejected` tells
// whether the server's certificate failed verification. The code names the kind
// ("connection_refused", "host_not_found", "connection_closed", "timeout", "certificate", "tls",
// "proxy", "network").
Error networkFailure(QNetworkReply::NetworkError error, int timeoutMs, bool certificateRejected);

// "30 s", or "300 ms" for a limit that is no whole number of seconds.
QString durationText(int milliseconds);

} // namespace lykoro
