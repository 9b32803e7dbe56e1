#include "live_query.h"

#include "logging.h"
#include "realtime_client.h"

#include <QTimer>
#include <exception>

namespace lykoro {

LiveQuery::LiveQuery(LiveQueryShape shape, Fetch fetch, RealtimeClient &realtime, QObject *parent)
    : QObject(parent)
    , m_rows(std::move(shape))
    , m_fetch(std::move(fetch))
    , m_realtime(&realtime)
{
    // Start on the next turn so that the creator can connect to the signals first.
    QTimer::singleShot(0, this, &LiveQuery::start);
}

LiveQuery::~LiveQuery()
{
    delete m_channel; // leaves the channel
}

RealtimeBinding LiveQuery::bindingFor(const LiveQueryShape &shape)
{
    RealtimeBinding binding;
    binding.event = QStringLiteral("*");
    binding.schema = QStringLiteral("public");
    binding.table = shape.table;
    return binding;
}

void LiveQuery::start()
{
    if (m_ended)
        return;
    if (m_realtime) {
        m_channel = m_realtime->channel(
            QStringLiteral("public:") + shape().table, {bindingFor(shape())}, this);
        connect(m_channel, &RealtimeChannel::changed, this, &LiveQuery::onChange);
        // Every (re)join may have missed changes: read again.
        connect(m_channel, &RealtimeChannel::subscribed, this, &LiveQuery::startRead);
        // The realtime client logs the channel's failures.
        connect(m_channel, &RealtimeChannel::errorOccurred, this, [this](const Error &error) {
            if (!m_ended)
                Q_EMIT failed(error);
        });
    }
    startRead();
}

void LiveQuery::startRead()
{
    if (m_ended)
        return;
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    // Changes received before this read was asked for are part of what it returns.
    m_buffer.clear();
    runRead();
}

QCoro::Task<> LiveQuery::runRead()
{
    QPointer<LiveQuery> self(this);
    Fetch fetch = m_fetch; // kept in this frame: the query may be deleted while it runs
    std::optional<Error> failure;
    QJsonArray rows;
    try {
        rows = co_await fetch();
    } catch (const Error &error) {
        failure = error;
    } catch (const std::exception &error) {
        failure = Error(QString::fromUtf8(error.what()));
    } catch (...) {
        failure = Error(QStringLiteral("Unknown failure while reading rows"));
    }
    if (!self || m_ended)
        co_return;

    m_reading = false;
    if (failure) {
        qCWarning(lcLive).noquote() << "A read of the live list of" << shape().table << "failed"
                                    << (m_emittedOnce ? "(the last rows stay):" : "(it ends):")
                                    << logging::described(*failure);
        if (!m_emittedOnce) {
            end();
            Q_EMIT failed(*failure);
            co_return;
        }
        Q_EMIT failed(*failure);
        if (!self)
            co_return;
    } else {
        m_rows.reset(rows);
        for (const RealtimeChange &change : std::as_const(m_buffer)) {
            if (change.errors.isEmpty())
                m_rows.apply(change);
            else
                m_readAgain = true; // an incomplete record: read again rather than guess
        }
        m_buffer.clear();
        emitIfChanged();
        if (!self)
            co_return;
    }
    if (m_readAgain && !m_ended) {
        m_readAgain = false;
        startRead();
    }
}

void LiveQuery::onChange(const RealtimeChange &change)
{
    if (m_ended || change.table != shape().table)
        return;
    if (m_reading) {
        m_buffer.append(change);
        return;
    }
    if (!m_emittedOnce)
        return; // no copy yet to apply it to
    if (!change.errors.isEmpty()) {
        // The server dropped values from this change: the record cannot be trusted.
        startRead();
        return;
    }
    if (m_rows.apply(change))
        emitIfChanged();
}

void LiveQuery::emitIfChanged()
{
    QJsonArray rows = m_rows.rows();
    if (m_emittedOnce && rows == m_emitted)
        return;
    m_emittedOnce = true;
    m_emitted = std::move(rows);
    Q_EMIT rowsChanged(m_emitted);
}

void LiveQuery::end()
{
    m_ended = true;
    m_buffer.clear();
    delete m_channel;
}

} // namespace lykoro
