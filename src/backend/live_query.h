#pragma once

#include "error.h"
#include "realtime_rows.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <functional>

namespace lykoro {

class RealtimeChannel;
class RealtimeClient;

// A live list of rows: reads the rows once with `fetch`, emits them, then follows the table's
// changes over the realtime socket and emits the whole, re-sorted, limited list after every
// change that alters it. After each (re)join of its channel it reads again, so changes missed
// while disconnected are caught up. Changes that arrive during a read are applied on top of it.
//
// A failed first read emits failed() and ends the query: nothing more is emitted. Later failures
// (a refused or timed-out join, an error from the server, a failed re-read) emit failed() while
// the query keeps going and recovers by itself. Deleting the object ends it and leaves its
// channel. Work starts on the next turn of the event loop, so connect the signals right after
// construction.
class LiveQuery : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<QJsonArray>()>;

    LiveQuery(
        LiveQueryShape shape, Fetch fetch, RealtimeClient &realtime, QObject *parent = nullptr);
    ~LiveQuery() override;

    const LiveQueryShape &shape() const { return m_rows.shape(); }
    // The last emitted list.
    QJsonArray rows() const { return m_emitted; }
    // False once the query has ended after a failed first read.
    bool isActive() const { return !m_ended; }

    // The realtime binding the query subscribes with: every change of the table, unfiltered on
    // the server. The equality filter is applied here, so that an update moving a row out of the
    // filter and a delete (whose old record carries only the key) are both seen.
    static RealtimeBinding bindingFor(const LiveQueryShape &shape);

Q_SIGNALS:
    void rowsChanged(const QJsonArray &rows);
    void failed(const lykoro::Error &error);

private:
    void start();
    void startRead();
    QCoro::Task<> runRead();
    void onChange(const RealtimeChange &change);
    void emitIfChanged();
    void end();

    LiveRows m_rows;
    Fetch m_fetch;
    QPointer<RealtimeClient> m_realtime;
    QPointer<RealtimeChannel> m_channel;
    QList<RealtimeChange> m_buffer; // changes received while a read runs
    QJsonArray m_emitted;
    bool m_emittedOnce = false;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_ended = false;
};

} // namespace lykoro
