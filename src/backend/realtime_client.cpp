/*
 * Keeps one websocket to the realtime server and runs any number of channels over it with the
 * Phoenix protocol. channel() creates a RealtimeChannel and a shared ChannelEntry under a unique
 * topic, each with a join and a rejoin timer; onConnected joins every channel that has not failed
 * for good. onTextMessage routes heartbeat replies, join replies, changes and close or error
 * notices to entries by topic. The handlers move each entry between Joining, Joined, Errored,
 * Closed and Failed and emit both the client's signals and the channel's. Unanswered heartbeats
 * and socket errors go to socketGone, which drops the socket and reconnects with jittered backoff
 * while m_wantConnected is set.
 */
#include "realtime_client.h"

#include "logging.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebSocket>

namespace lykoro {

namespace {

// Heartbeats use this reserved topic, so replies on it are never taken for channel traffic.
const QString phoenixTopic = QStringLiteral("phoenix");

// The filter key is sent only when set, matching sameBinding, which reads a missing filter in the
// echo as empty.
QJsonObject bindingJson(const RealtimeBinding &binding)
{
    QJsonObject object{{QStringLiteral("event"), binding.event},
        {QStringLiteral("schema"), binding.schema}, {QStringLiteral("table"), binding.table}};
    if (!binding.filter.isEmpty())
        object.insert(QStringLiteral("filter"), binding.filter);
    return object;
}

// The server echoes each binding it accepted; a missing or null key counts as empty.
bool sameBinding(const RealtimeBinding &binding, const QJsonObject &echo)
{
    // The event is compared without case, so an echoed "insert" matches "INSERT"; schema, table
    // and filter must match exactly.
    const auto text = [&](const char *key) { return echo.value(QLatin1String(key)).toString(); };
    return text("event").compare(binding.event, Qt::CaseInsensitive) == 0
        && text("schema") == binding.schema && text("table") == binding.table
        && text("filter") == binding.filter;
}

} // namespace

RealtimeClient::RealtimeClient(QUrl baseUrl, QString apiKey, RealtimeTiming timing, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_apiKey(std::move(apiKey))
    , m_heartbeatTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
{
    // setTiming runs before any timer is started; it clamps the values and sets the heartbeat
    // interval.
    setTiming(timing);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::onHeartbeatTick);
    // The reconnect timer fires once per failure; scheduleReconnect starts it again with the next
    // delay.
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::openSocket);
}

RealtimeClient::~RealtimeClient()
{
    // Channels may outlive the client; clearing their back-pointer keeps their destructors from
    // calling removeChannel on a dead client.
    for (const Entry &entry : std::as_const(m_channels)) {
        if (entry->channel)
            entry->channel->m_client = nullptr;
    }
    m_channels.clear();
    if (m_socket) {
        QWebSocket *socket = m_socket;
        m_socket = nullptr;
        // Signals are cut before abort, so the disconnected and error signals that abort emits
        // never reach socketGone during destruction.
        socket->disconnect(this);
        socket->abort();
    }
}

QUrl RealtimeClient::socketUrl() const
{
    QUrl url = m_baseUrl;
    // https maps to wss and any other scheme to ws; trailing slashes are trimmed first, so
    // "/base//" becomes "/base/realtime/v1/websocket".
    url.setScheme(m_baseUrl.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                               : QStringLiteral("ws"));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    // The key is percent-encoded, so characters such as '&' or '=' in it cannot split the query.
    const QString query = QStringLiteral("apikey=")
        + QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey)) + QStringLiteral("&vsn=")
        + phoenix::versionString(m_encoding);
    url.setQuery(query, QUrl::StrictMode);
    url.setFragment({});
    return url;
}

void RealtimeClient::setTiming(const RealtimeTiming &timing)
{
    m_timing = timing;
    // Heartbeat and join limits are kept at 1 ms or more, an empty backoff list falls back to the
    // defaults so backoffDelay always has a step, and jitter stays between 0 and 1 so the delay
    // factor is never negative.
    m_timing.heartbeatMs = std::max(1, m_timing.heartbeatMs);
    m_timing.joinTimeoutMs = std::max(1, m_timing.joinTimeoutMs);
    if (m_timing.backoffMs.isEmpty())
        m_timing.backoffMs = RealtimeTiming().backoffMs;
    m_timing.jitter = std::clamp(m_timing.jitter, 0.0, 1.0);
    m_heartbeatTimer->setInterval(m_timing.heartbeatMs);
    for (const Entry &entry : std::as_const(m_channels)) {
        // A join that is already waiting gets the new limit counted from now; idle timers are left
        // stopped.
        if (entry->joinTimer->isActive())
            entry->joinTimer->start(m_timing.joinTimeoutMs);
    }
}

bool RealtimeClient::isConnected() const
{
    return m_open;
}

RealtimeChannel *RealtimeClient::channel(
    const QString &name, const QList<RealtimeBinding> &bindings, QObject *parent)
{
    // The counter makes every topic unique, even for equal names: the first "public:notes" channel
    // becomes "realtime:public:notes:1". Late messages for a removed channel therefore find no
    // entry.
    const QString topic = QStringLiteral("realtime:%1:%2").arg(name).arg(++m_channelCounter);
    auto *channel = new RealtimeChannel(this, topic, parent);

    // Entries are shared so that handlers holding one stay valid after removeChannel takes it out
    // of the map; the checks m_channels.value(topic) == entry detect that removal.
    auto entry = std::make_shared<ChannelEntry>();
    entry->channel = channel;
    entry->topic = topic;
    entry->bindings = bindings;
    entry->joinTimer = new QTimer(this);
    entry->joinTimer->setSingleShot(true);
    connect(entry->joinTimer, &QTimer::timeout, this, [this, topic] { onJoinTimeout(topic); });
    entry->rejoinTimer = new QTimer(this);
    entry->rejoinTimer->setSingleShot(true);
    connect(entry->rejoinTimer, &QTimer::timeout, this, [this, topic] { onRejoinTimer(topic); });
    m_channels.insert(topic, entry);

    // Creating a channel asks for a connection again, even after disconnectSocket.
    m_wantConnected = true;
    if (m_open) {
        join(entry);
    } else {
        // The first subscription also times out when the socket does not come up.
        entry->joinTimer->start(m_timing.joinTimeoutMs);
        openSocket();
    }
    return channel;
}

void RealtimeClient::setAccessToken(const QString &token)
{
    // An unchanged token sends nothing.
    if (token == m_accessToken)
        return;
    m_accessToken = token;
    for (const Entry &entry : std::as_const(m_channels)) {
        // Only joined channels are told at once; the others send tokenForJoin with their next
        // phx_join.
        if (entry->state != ChannelState::Joined)
            continue;
        send({entry->joinRef, nextRef(), entry->topic, QStringLiteral("access_token"),
            QJsonObject{{QStringLiteral("access_token"), tokenForJoin()}}});
    }
}

void RealtimeClient::disconnectSocket()
{
    // Cleared first so that nothing schedules a reconnect; the pending reconnect is stopped too.
    m_wantConnected = false;
    m_reconnectTimer->stop();
    dropSocket(true);
}

void RealtimeClient::connectSocket()
{
    m_wantConnected = true;
    openSocket();
}

void RealtimeClient::openSocket()
{
    // There is at most one socket: a socket that is still connecting or already open blocks a
    // second one, and nothing opens while no connection is wanted.
    if (m_socket || !m_wantConnected)
        return;
    m_reconnectTimer->stop();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    connect(socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    // Each lambda captures its socket, so socketGone can ignore signals from a socket that has
    // since been replaced.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { socketGone(socket); });
    // A failure can emit both error and disconnected; the first call drops the socket, and the
    // second no longer matches m_socket.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, socket](QAbstractSocket::SocketError) { socketGone(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onTextMessage);
    socket->open(QNetworkRequest(socketUrl()));
}

void RealtimeClient::dropSocket(bool graceful)
{
    QWebSocket *socket = m_socket;
    // m_socket is cleared before close or abort, so signals raised by them cannot find this socket
    // current.
    m_socket = nullptr;
    if (socket) {
        socket->disconnect(this);
        // A graceful close is only possible on a connected socket; a socket still connecting is
        // aborted. deleteLater is used because this may run inside the socket's own signal.
        if (graceful && socket->state() == QAbstractSocket::ConnectedState)
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        else
            socket->abort();
        socket->deleteLater();
    }

    const bool wasOpen = m_open;
    m_open = false;
    m_heartbeatTimer->stop();
    m_pendingHeartbeat.reset();
    // Failed channels are left alone. Errored ones keep their state and running rejoin timer;
    // every other channel becomes Closed and is joined again by onConnected.
    for (const Entry &entry : std::as_const(m_channels)) {
        if (entry->state == ChannelState::Failed)
            continue;
        // A channel that was subscribed before catches up when it joins again; one that never
        // was keeps its first time-out running.
        if (entry->everJoined)
            entry->joinTimer->stop();
        if (entry->state != ChannelState::Errored)
            entry->state = ChannelState::Closed;
    }
    // connectedChanged(false) is emitted only when the socket had actually been open, not for a
    // connect attempt that failed.
    if (wasOpen)
        Q_EMIT connectedChanged(false);
}

void RealtimeClient::socketGone(QWebSocket *socket)
{
    // A signal from a socket already dropped or replaced is ignored.
    if (socket != m_socket)
        return;
    // UnknownSocketError means no error was recorded, which is taken as a plain close rather than
    // a failure.
    if (socket->error() == QAbstractSocket::UnknownSocketError)
        qCWarning(lcRealtime) << "The realtime connection was closed";
    else
        qCWarning(lcRealtime).noquote() << "The realtime connection failed:" << socket->error()
                                        << logging::redacted(socket->errorString());
    dropSocket(false);
    scheduleReconnect();
}

// The attempt is clamped to the list, so with the defaults attempt 0 waits 1000 ms and attempt 7
// waits 10000 ms. The factor lies between 1 - jitter and 1 + jitter: with jitter 0.2 the first
// delay is 800 to 1200 ms.
int RealtimeClient::backoffDelay(int attempt) const
{
    const QList<int> &steps = m_timing.backoffMs;
    const int base = steps.at(std::clamp(attempt, 0, int(steps.size()) - 1));
    const double spread = m_timing.jitter;
    const double factor
        = 1.0 - spread + 2.0 * spread * QRandomGenerator::global()->generateDouble();
    return std::max(0, int(base * factor));
}

void RealtimeClient::scheduleReconnect()
{
    // When no connection is wanted, when a socket exists or when a reconnect is already pending,
    // nothing is scheduled, so two failure signals give only one reconnect.
    if (!m_wantConnected || m_socket || m_reconnectTimer->isActive())
        return;
    // Post-increment: the first reconnect uses step 0, and the count goes up until a connection
    // succeeds.
    m_reconnectTimer->start(backoffDelay(m_reconnectAttempts++));
    // The first attempt is worth a warning; the ones after it repeat it while the server is away.
    if (m_reconnectAttempts == 1)
        qCWarning(lcRealtime) << "Reconnecting to the realtime server in"
                              << m_reconnectTimer->interval() << "ms";
    else
        qCDebug(lcRealtime) << "Reconnecting to the realtime server in"
                            << m_reconnectTimer->interval() << "ms, attempt" << m_reconnectAttempts;
}

void RealtimeClient::onConnected()
{
    qCDebug(lcRealtime).noquote() << "Connected to" << logging::withoutQuery(socketUrl());
    m_open = true;
    // The backoff starts again from its first step only after a successful connect.
    m_reconnectAttempts = 0;
    m_pendingHeartbeat.reset();
    m_heartbeatTimer->start();
    Q_EMIT connectedChanged(true);
    // A slot of connectedChanged may call disconnectSocket; in that case no channel is joined.
    if (!m_open)
        return; // a slot closed the socket again
    // The values are copied because slots emitted during join may add or remove channels; the
    // contains check skips removed ones.
    const auto entries = m_channels.values();
    for (const Entry &entry : entries) {
        if (entry->state == ChannelState::Failed || !m_channels.contains(entry->topic))
            continue;
        // The channel joins now, so its pending rejoin would only send a duplicate join.
        entry->rejoinTimer->stop();
        join(entry);
    }
}

void RealtimeClient::onHeartbeatTick()
{
    if (!m_open)
        return;
    // One heartbeat is outstanding at a time; if it is still unanswered at the next tick, one
    // interval later (25 s by default), the socket counts as dead.
    if (m_pendingHeartbeat) {
        // The last heartbeat was never answered: the connection is dead even if TCP has not
        // noticed yet.
        qCWarning(lcRealtime) << "The realtime server left a heartbeat unanswered";
        socketGone(m_socket);
        return;
    }
    const QString ref = nextRef();
    // A heartbeat counts as pending only when it was actually sent.
    if (send({std::nullopt, ref, phoenixTopic, QStringLiteral("heartbeat"), QJsonObject{}}))
        m_pendingHeartbeat = ref;
}

void RealtimeClient::onTextMessage(const QString &text)
{
    const std::optional<phoenix::Message> message = phoenix::decode(text);
    if (!message) {
        qCDebug(lcRealtime) << "Ignored a realtime frame that is not a Phoenix message";
        return; // not a Phoenix message: nothing to act on
    }

    if (message->topic == phoenixTopic) {
        // Only the reply to the outstanding heartbeat clears it; a reply to an older ref is
        // ignored.
        if (message->event == QLatin1String("phx_reply") && message->ref
            && message->ref == m_pendingHeartbeat) {
            m_pendingHeartbeat.reset();
            Q_EMIT heartbeatAnswered();
        }
        return;
    }

    // A topic with no entry, such as one whose channel was removed, gives a null entry and the
    // frame is dropped.
    const Entry entry = m_channels.value(message->topic);
    if (!entry || entry->state == ChannelState::Failed)
        return;
    const QString &event = message->event;

    if (event == QLatin1String("phx_reply")) {
        // A reply counts only for the join in flight: its ref must be the current joinRef, and a
        // join_ref, if present, must match too. Replies to leaves, token updates or older joins
        // fall through.
        if (entry->state == ChannelState::Joining && message->ref == entry->joinRef
            && (!message->joinRef || message->joinRef == entry->joinRef))
            handleJoinReply(entry, message->payload);
        return;
    }

    // Close and error notices name the join they belong to (in join_ref, or in ref for servers
    // that send no join_ref); notices for an earlier join of the same topic are stale.
    const std::optional<QString> noticeRef = message->joinRef ? message->joinRef : message->ref;
    // A notice that carries no ref at all is treated as belonging to the current join.
    const bool currentJoin = !noticeRef || *noticeRef == entry->joinRef;

    if (event == QLatin1String("postgres_changes")) {
        // Changes are delivered only while Joined; a change that names an older join is dropped.
        if (entry->state == ChannelState::Joined && (!message->joinRef || currentJoin))
            handleChange(entry, message->payload);
    } else if (event == QLatin1String("system")) {
        // System messages with any status other than error are ignored.
        if (message->payload.value(QStringLiteral("status")).toString() == QLatin1String("error")) {
            QString text = message->payload.value(QStringLiteral("message")).toString();
            if (text.isEmpty())
                text = QStringLiteral("Realtime subscription failed");
            qCWarning(lcRealtime).noquote() << "Realtime channel" << entry->topic
                                            << "reported an error:" << logging::redacted(text);
            // The state is kept, but a following phx_close or phx_error will not report the same
            // failure a second time through failChannel.
            entry->errorReported = true;
            const Error error(text);
            Q_EMIT channelError(entry->topic, error);
            if (entry->channel && m_channels.value(entry->topic) == entry)
                Q_EMIT entry->channel->errorOccurred(error);
        }
    } else if (event == QLatin1String("phx_close")) {
        // A channel already Closed or Errored is not failed again, so one outage does not start
        // its rejoin backoff twice.
        if (currentJoin && entry->state != ChannelState::Closed
            && entry->state != ChannelState::Errored)
            failChannel(
                entry, Error(QStringLiteral("Realtime channel closed by the server")), true);
    } else if (event == QLatin1String("phx_error")) {
        if (currentJoin && entry->state != ChannelState::Closed
            && entry->state != ChannelState::Errored)
            failChannel(
                entry, Error(QStringLiteral("Realtime channel failed on the server")), true);
    }
    // Other events (presence, broadcast, ...) are not used here.
}

void RealtimeClient::handleJoinReply(const Entry &entry, const QJsonObject &payload)
{
    // The timer is stopped whether the join succeeded or not, so a late timeout cannot fail a
    // channel that was answered.
    entry->joinTimer->stop();
    const QString status = payload.value(QStringLiteral("status")).toString();
    const QJsonObject response = payload.value(QStringLiteral("response")).toObject();
    // A refusal becomes Errored with a rejoin later, using the server's reason when it gave one.
    if (status != QLatin1String("ok")) {
        QString reason = response.value(QStringLiteral("reason")).toString();
        if (reason.isEmpty())
            reason = QStringLiteral("Realtime subscription refused");
        failChannel(entry, Error(reason), true);
        return;
    }

    QList<qint64> ids;
    const QJsonValue echoed = response.value(QStringLiteral("postgres_changes"));
    if (echoed.isArray()) {
        const QJsonArray items = echoed.toArray();
        // The echo must list the same number of bindings in the same order; any difference leaves
        // the channel and fails it for good.
        bool same = items.size() == entry->bindings.size();
        for (qsizetype i = 0; same && i < items.size(); ++i) {
            const QJsonObject item = items.at(i).toObject();
            same = sameBinding(entry->bindings.at(i), item);
            const QJsonValue id = item.value(QStringLiteral("id"));
            if (id.isDouble())
                ids.append(qint64(id.toDouble()));
        }
        if (!same) {
            sendLeave(entry);
            failChannel(entry,
                Error(QStringLiteral("The realtime server did not accept the "
                                     "subscription as asked")),
                false);
            return;
        }
        // Ids are kept only when every echoed binding carried a numeric id.
        if (ids.size() != items.size())
            ids.clear(); // without an id for every binding, deliver whatever comes
    }

    // With no echo array, or with some id missing, bindingIds is empty and handleChange filters by
    // table and event only.
    entry->bindingIds = ids;
    entry->state = ChannelState::Joined;
    entry->everJoined = true;
    entry->errorReported = false;
    // A successful join resets the backoff, so the next failure waits the first step again.
    entry->rejoinAttempts = 0;
    qCDebug(lcRealtime).noquote() << "Joined" << entry->topic;
    Q_EMIT channelSubscribed(entry->topic);
    if (entry->channel && m_channels.value(entry->topic) == entry)
        Q_EMIT entry->channel->subscribed();
}

void RealtimeClient::handleChange(const Entry &entry, const QJsonObject &payload)
{
    const QJsonValue data = payload.value(QStringLiteral("data"));
    // A change whose payload has no data object is dropped without a warning.
    if (!data.isObject())
        return;
    const std::optional<RealtimeChange> change = RealtimeChange::fromData(data.toObject());
    if (!change) {
        qCWarning(lcRealtime).noquote()
            << "A change on" << entry->topic << "could not be read and is dropped";
        return;
    }

    // The id filter applies only when ids are known and the payload carries an ids array; a
    // payload without ids is still delivered.
    if (!entry->bindingIds.isEmpty()) {
        const QJsonValue ids = payload.value(QStringLiteral("ids"));
        if (ids.isArray()) {
            bool ours = false;
            for (const QJsonValue &id : ids.toArray())
                ours = ours || (id.isDouble() && entry->bindingIds.contains(qint64(id.toDouble())));
            if (!ours)
                return;
        }
    }
    // Deliver only what a binding asked for (event "*" or the change's type, and the table).
    const QString type = change->type == RealtimeChange::Type::Insert ? QStringLiteral("INSERT")
        : change->type == RealtimeChange::Type::Update                ? QStringLiteral("UPDATE")
                                                                      : QStringLiteral("DELETE");
    // A change is kept when some binding names its table and either "*" or its type, compared
    // without case.
    const bool wanted = std::any_of(
        entry->bindings.cbegin(), entry->bindings.cend(), [&](const RealtimeBinding &b) {
            return b.table == change->table
                && (b.event == QLatin1String("*")
                    || b.event.compare(type, Qt::CaseInsensitive) == 0);
        });
    if (!wanted)
        return;

    Q_EMIT changeReceived(entry->topic, *change);
    if (entry->channel && m_channels.value(entry->topic) == entry)
        Q_EMIT entry->channel->changed(*change);
}

void RealtimeClient::join(const Entry &entry)
{
    // Without an open socket the channel waits as Closed, and onConnected joins it once the socket
    // is up.
    if (!m_open) {
        entry->state = ChannelState::Closed;
        openSocket();
        return;
    }
    QJsonArray bindings;
    for (const RealtimeBinding &binding : std::as_const(entry->bindings))
        bindings.append(bindingJson(binding));
    const QJsonObject config{
        {QStringLiteral("broadcast"),
            QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
        {QStringLiteral("presence"),
            QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
        {QStringLiteral("postgres_changes"), bindings}, {QStringLiteral("private"), false}};
    const QJsonObject payload{{QStringLiteral("config"), config},
        {QStringLiteral("access_token"), tokenForJoin()},
        {QStringLiteral("version"), QStringLiteral("lykoro")}};

    // Each join gets a fresh ref, which marks its reply and its notices and lets earlier ones be
    // told apart.
    entry->joinRef = nextRef();
    entry->state = ChannelState::Joining;
    entry->errorReported = false;
    // The join timer is started again for this join, so a reply must arrive within joinTimeoutMs
    // of sending it.
    entry->joinTimer->start(m_timing.joinTimeoutMs);
    qCDebug(lcRealtime).noquote() << "Joining" << entry->topic;
    send({entry->joinRef, entry->joinRef, entry->topic, QStringLiteral("phx_join"), payload});
}

void RealtimeClient::sendLeave(const Entry &entry)
{
    // A leave is sent only for a channel the server may hold; send drops it when the socket is not
    // open.
    if (entry->state == ChannelState::Joining || entry->state == ChannelState::Joined) {
        qCDebug(lcRealtime).noquote() << "Leaving" << entry->topic;
        send({entry->joinRef, nextRef(), entry->topic, QStringLiteral("phx_leave"), QJsonObject{}});
    }
}

void RealtimeClient::onJoinTimeout(const QString &topic)
{
    const Entry entry = m_channels.value(topic);
    // A timeout is ignored when the channel is gone, has joined meanwhile, or has failed for good.
    if (!entry || entry->state == ChannelState::Joined || entry->state == ChannelState::Failed)
        return;
    // The leave makes the server drop a join that may still be in progress before the channel is
    // retried.
    sendLeave(entry);
    failChannel(entry, Error(QStringLiteral("Realtime subscription timed out")), true);
}

void RealtimeClient::onRejoinTimer(const QString &topic)
{
    const Entry entry = m_channels.value(topic);
    // Only Errored channels rejoin here; a channel already joined by onConnected is no longer
    // Errored.
    if (!entry || entry->state != ChannelState::Errored)
        return;
    // Without an open socket the channel becomes Closed, and onConnected will join it.
    if (m_open)
        join(entry);
    else
        entry->state = ChannelState::Closed; // joins when the socket is back
}

void RealtimeClient::failChannel(const Entry &entry, const Error &error, bool rejoin)
{
    entry->joinTimer->stop();
    qCWarning(lcRealtime).noquote()
        << "Realtime channel" << entry->topic << "failed"
        << (rejoin ? "(joining again later):" : "for good:") << logging::described(error);
    // Rejoin leads to Errored with a per-channel backoff; without rejoin the channel is Failed,
    // which onTextMessage and onConnected then skip.
    entry->state = rejoin ? ChannelState::Errored : ChannelState::Failed;
    if (rejoin)
        entry->rejoinTimer->start(backoffDelay(entry->rejoinAttempts++));
    else
        entry->rejoinTimer->stop();

    // A system error already told of this failure (for instance an expired token, after which
    // the server closes the channel).
    if (entry->errorReported)
        return;
    entry->errorReported = true;
    Q_EMIT channelError(entry->topic, error);
    if (entry->channel && m_channels.value(entry->topic) == entry)
        Q_EMIT entry->channel->errorOccurred(error);
}

void RealtimeClient::removeChannel(const QString &topic)
{
    // take removes the entry at once, so frames for this topic find nothing; the timers are
    // deleted and their pointers cleared, while the shared entry may live on in running handlers.
    const Entry entry = m_channels.take(topic);
    if (!entry)
        return;
    sendLeave(entry);
    delete entry->joinTimer;
    delete entry->rejoinTimer;
    entry->joinTimer = nullptr;
    entry->rejoinTimer = nullptr;
}

bool RealtimeClient::channelJoined(const QString &topic) const
{
    const Entry entry = m_channels.value(topic);
    return entry && entry->state == ChannelState::Joined;
}

bool RealtimeClient::send(const phoenix::Message &message)
{
    // Returns false without sending while the socket is closed; onHeartbeatTick relies on this to
    // mark a heartbeat pending only when it was sent.
    if (!m_open || !m_socket)
        return false;
    m_socket->sendTextMessage(phoenix::encode(message, m_encoding));
    return true;
}

QString RealtimeClient::nextRef()
{
    // Refs are "1", "2", ... over the client's whole life and are not reset on reconnect, so a
    // late reply to an old ref never matches a new one.
    return QString::number(++m_refCounter);
}

QString RealtimeClient::tokenForJoin() const
{
    // The signed-in user's token is preferred; before sign-in, the API key stands in.
    return m_accessToken.isEmpty() ? m_apiKey : m_accessToken;
}

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString topic, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_topic(std::move(topic))
{
}

RealtimeChannel::~RealtimeChannel()
{
    // m_client is null once the client's destructor has run, so nothing is removed from a client
    // that is gone.
    if (m_client)
        m_client->removeChannel(m_topic);
}

bool RealtimeChannel::isJoined() const
{
    // A channel whose client is gone is never joined.
    return m_client && m_client->channelJoined(m_topic);
}

} // namespace lykoro
