/*
 * Waits for a sent reply, bounded by a timer that aborts it. It yields the decoded body only for
 * an error-free HTTP 200, and a scope guard schedules the reply's deletion on every exit path.
 */
#include "outside_text.h"

#include "body_text.h"
#include "time_source.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>

namespace lykoro {

QCoro::Task<std::optional<QString>> outsideText(
    QNetworkReply *sent, TimeSource &time, qint64 limitMs)
{
    QPointer<QNetworkReply> reply = sent;
    const auto release = qScopeGuard([&reply] {
        if (reply)
            reply->deleteLater();
    });
    // Aborting finishes the reply with an error, which ends the wait below and yields nothing.
    time.callAfter(limitMs, reply, [reply] {
        if (reply && reply->isRunning())
            reply->abort();
    });
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    if (!reply || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    co_return bodyText(reply->rawHeader("Content-Type"), reply->readAll());
}

} // namespace lykoro
