#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QNetworkReply;

namespace lykoro {

class TimeSource;

// Waits for a public service's answer and gives its decoded body when it is a 200 within
// limitMs (queueing included), else nothing; the reply is aborted at the limit and released.
QCoro::Task<std::optional<QString>> outsideText(
    QNetworkReply *sent, TimeSource &time, qint64 limitMs);

} // namespace lykoro
