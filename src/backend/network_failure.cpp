/*
 * Turns a Qt network error into a user-facing Error with a short code for its kind. Each
 * QNetworkReply error is mapped to one of a few kinds, and errors that share a cause share one
 * message. durationText words the transfer limit for the timeout message.
 */
#include "network_failure.h"

namespace lykoro {

QString durationText(int milliseconds)
{
    // Only whole seconds are shown in seconds: 30000 gives "30 s", 1500 gives "1500 ms", and 0
    // gives "0 ms" because it is below 1000.
    if (milliseconds >= 1000 && milliseconds % 1000 == 0)
        return QStringLiteral("%1 s").arg(milliseconds / 1000);
    return QStringLiteral("%1 ms").arg(milliseconds);
}

Error networkFailure(QNetworkReply::NetworkError error, int timeoutMs, bool certificateRejected)
{
    using E = QNetworkReply::NetworkError;
    switch (error) {
    case E::ConnectionRefusedError:
        return Error(QStringLiteral("Ingen anslutning till servern"), 0,
            QStringLiteral("connection_refused"));
    case E::HostNotFoundError:
        return Error(QStringLiteral("Hittar inte servern: kontrollera adressen och nätverket"), 0,
            QStringLiteral("host_not_found"));
    case E::RemoteHostClosedError:
        return Error(QStringLiteral("Servern stängde anslutningen innan den svarade"), 0,
            QStringLiteral("connection_closed"));
    // The transfer time limit aborts the reply, which Qt reports as a cancellation, so this case
    // names the limit, for example "30 s".
    case E::OperationCanceledError:
        // Requests are never cancelled here except by the transfer time limit.
        return Error(QStringLiteral("Servern svarade inte inom %1").arg(durationText(timeoutMs)), 0,
            QStringLiteral("timeout"));
    // Qt's own timeout, not the transfer limit, so no duration can be named.
    case E::TimeoutError:
        return Error(QStringLiteral("Servern svarade inte i tid"), 0, QStringLiteral("timeout"));
    case E::SslHandshakeFailedError:
        // A handshake failure splits in two: a rejected certificate gets the "certificate" code,
        // any other TLS failure gets "tls".
        if (certificateRejected)
            return Error(QStringLiteral("Certifikatfel: servern kunde inte verifieras"), 0,
                QStringLiteral("certificate"));
        return Error(QStringLiteral("Ingen säker anslutning till servern kunde upprättas"), 0,
            QStringLiteral("tls"));
    // Every proxy failure gets one message and the code "proxy".
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return Error(
            QStringLiteral("Ingen anslutning via proxyservern"), 0, QStringLiteral("proxy"));
    // Failures of the local network, not of the server, get "network" with advice to check the
    // connection.
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return Error(QStringLiteral("Inget nätverk: kontrollera anslutningen"), 0,
            QStringLiteral("network"));
    // Any other error, server HTTP statuses included, gets the generic "network" code.
    default:
        return Error(
            QStringLiteral("Nätverksfel: ingen kontakt med servern"), 0, QStringLiteral("network"));
    }
}

} // namespace lykoro
