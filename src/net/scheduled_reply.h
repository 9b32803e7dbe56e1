#pragma once

#include "request_scheduler.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace lykoro {

// A reply handed out before its request is sent: it waits in the scheduler's queue, then
// sends the request through the manager and passes on everything the real reply does (data,
// headers, attributes, errors, progress). Aborting it while it waits takes it out of the queue:
// the request is then never sent, and the reply finishes with OperationCanceledError.
class ScheduledReply : public QNetworkReply, private ScheduledJob {
    Q_OBJECT
public:
    ScheduledReply(QNetworkAccessManager *manager, RequestScheduler *scheduler,
        QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
        const QByteArray &body, QObject *parent);
    ~ScheduledReply() override;

    // Queues the request on the lane (it may start at once).
    void schedule(const QString &lane, const LaneLimits &limits);

    void abort() override;
    qint64 bytesAvailable() const override;
    void close() override;

    bool isWaiting() const { return m_state == State::Waiting; }
    // The reply that went over the wire; null while waiting or when it was never sent.
    QNetworkReply *wireReply() const { return m_wire; }

Q_SIGNALS:
    // The request has left the queue and was handed to the manager.
    void sent();

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class State { Idle, Waiting, Sent, Done };

    void startJob() override;
    void copyMetaData();
    void finishWithWire();
    void finishAsCanceled();

    QPointer<QNetworkAccessManager> m_manager;
    QPointer<RequestScheduler> m_scheduler;
    QByteArray m_body;
    State m_state = State::Idle;
    QPointer<QNetworkReply> m_wire;
};

} // namespace lykoro
