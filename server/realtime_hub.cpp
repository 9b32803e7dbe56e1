/*
 * Serves the realtime WebSocket feed of committed row changes. accept checks the API key and vsn,
 * then keeps one Connection per socket in m_connections with an idle timer and a token-expiry
 * timer; onText decodes each frame and routes heartbeats, joins, leaves and token updates. A join
 * resolves a principal from the access token and turns the postgres_changes list into bindings on
 * a per-topic Channel. Changes from the ChangeBus are queued in m_pending and delivered on a
 * zero-delay timer, or earlier when a frame arrives, to each channel's bindings through the
 * canRead rule. A connection whose unsent output grows past maxPendingBytes is closed.
 */
#include "realtime_hub.h"

#include "table_schema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <optional>
#include <utility>

namespace lykoro::server {

namespace {

const QString kTopicPrefix = QStringLiteral("realtime:");
// Applied to both incoming messages and frames in accept.
constexpr qint64 kMaxIncomingMessageBytes = 1024 * 1024;
// Expiry timers further out than this are set again when they fire (QTimer takes an int).
constexpr qint64 kLongestTimerMs = 24LL * 3600 * 1000;

// Tables whose committed changes the feed publishes.
const QStringList kPublishedTables = {QStringLiteral("posts")};

// TextArray columns cannot be filtered on and map to Unsupported; the return after the switch
// covers values outside the enum.
FilterValueKind filterKindOf(ColumnType type)
{
    switch (type) {
    case ColumnType::Text:
        return FilterValueKind::Text;
    case ColumnType::Float:
        return FilterValueKind::Number;
    case ColumnType::Bool:
        return FilterValueKind::Bool;
    case ColumnType::Timestamp:
        return FilterValueKind::Timestamp;
    case ColumnType::TextArray:
        return FilterValueKind::Unsupported;
    }
    return FilterValueKind::Unsupported;
}

// Each column keeps its name, its Postgres type name and the kind filter values are compared as.
FeedTable feedTableOf(const TableDef &def)
{
    FeedTable table;
    table.name = def.name;
    table.primaryKey = def.primaryKey;
    for (const ColumnDef &column : def.columns)
        table.columns.append(FeedTable::Column{
            column.name, postgresTypeName(column.type), filterKindOf(column.type)});
    return table;
}

// *ok is false when the base64url text is invalid or decodes to nothing, or when it is not a JSON
// object.
QJsonObject decodeJwtPart(const QString &part, bool *ok)
{
    const QByteArray raw = QByteArray::fromBase64(
        part.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
    *ok = !raw.isEmpty() && error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

} // namespace

// Published tables not found by findTable are left out, so a join naming them reports "table is
// not published".
RealtimeHub::RealtimeHub(ServerContext &context, RealtimeLimits limits, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_limits(limits)
{
    for (const QString &name : kPublishedTables) {
        if (const TableDef *def = findTable(name))
            m_published.insert(name, feedTableOf(*def));
    }
    // The context may not hold a bus yet; accept tries again on each new socket.
    connectChangeBus();
    // A timer rather than a queued call: it runs after the sockets have been served, so the
    // writer's answer is on its way before any subscriber is.
    m_deliveryTimer = new QTimer(this);
    m_deliveryTimer->setSingleShot(true);
    m_deliveryTimer->setInterval(0);
    connect(m_deliveryTimer, &QTimer::timeout, this, &RealtimeHub::deliverPending);
}

RealtimeHub::~RealtimeHub()
{
    // Sockets are children; take them down before the connection table goes away so none of
    // their signals reaches a half-destroyed hub.
    for (auto &[socket, connection] : m_connections) {
        // Without this, abort() could emit disconnected into the handler that erases from
        // m_connections while it is being iterated.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    m_connections.clear();
}

// Connections in their close grace period are not counted.
int RealtimeHub::connectionCount() const
{
    int open = 0;
    for (const auto &[socket, connection] : m_connections) {
        if (!connection->closing)
            ++open;
    }
    return open;
}

qint64 RealtimeHub::nowSeconds() const
{
    // An injected clock in the context takes precedence; timeExpiry and closeExpired read time
    // through here.
    return m_context.nowSeconds ? m_context.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

// Null once the socket has been erased; every socket lambda checks this because a signal can
// arrive after the entry is gone.
RealtimeHub::Connection *RealtimeHub::connectionOf(QWebSocket *socket)
{
    const auto it = m_connections.find(socket);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void RealtimeHub::connectChangeBus()
{
    // Connects at most once, whichever of the constructor or accept first sees a bus.
    if (m_busConnected || !m_context.changes)
        return;
    connect(m_context.changes, &ChangeBus::committed, this, &RealtimeHub::onCommitted);
    m_busConnected = true;
}

void RealtimeHub::accept(QWebSocket *socket)
{
    if (!socket)
        return;
    connectChangeBus();
    socket->setParent(this);

    const QUrlQuery query(socket->requestUrl());
    // The apikey query parameter comes first; the x-api-key header is read only when the parameter
    // is empty.
    QString apiKey = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    if (apiKey.isEmpty())
        apiKey = QString::fromLatin1(socket->request().rawHeader("x-api-key"));
    const std::optional<FrameVersion> version
        = frameVersionFromVsn(query.queryItemValue(QStringLiteral("vsn"), QUrl::FullyDecoded));
    // Checked in order: missing key, wrong key (also whenever no publishable key is configured),
    // then unsupported vsn.
    QString refusal;
    if (apiKey.isEmpty())
        refusal = QStringLiteral("API key is missing");
    else if (m_context.publishableKey.isEmpty() || apiKey != m_context.publishableKey)
        refusal = QStringLiteral("Invalid API key");
    else if (!version)
        refusal = QStringLiteral("Unsupported vsn");
    if (!refusal.isEmpty()) {
        // A refused socket is never added to m_connections; it deletes itself on disconnect or
        // when the grace timer fires.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never completes the close is cut off.
        QTimer::singleShot(m_limits.closeGraceMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
        return;
    }

    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    connection->version = *version;
    // Both timers are children of the socket, so they go away with it.
    connection->idleTimer = new QTimer(socket);
    connection->idleTimer->setSingleShot(true);
    connection->idleTimer->setInterval(m_limits.idleTimeoutMs);
    connection->expiryTimer = new QTimer(socket);
    connection->expiryTimer->setSingleShot(true);
    // The lambdas below capture only the socket pointer and look the Connection up each time,
    // since the entry can be erased at any point.
    m_connections.emplace(socket, std::move(connection));

    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        // Any text frame, readable or not, counts as a sign of life and restarts the idle timer.
        if (Connection *c = connectionOf(socket); c && !c->closing) {
            c->idleTimer->start();
            onText(*c, text);
        }
        // Answers pile up too for a peer that sends without reading.
        if (Connection *c = connectionOf(socket); c && !c->closing && isBehind(*c))
            closeBehind(*c);
    });
    // Binary frames are not served, but they show the peer is alive.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] {
        if (Connection *c = connectionOf(socket); c && !c->closing)
            c->idleTimer->start();
    });
    // Erasing destroys the Connection; the socket itself is deleted later because this runs inside
    // its own signal.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        m_connections.erase(socket);
        socket->deleteLater();
    });
    // The reference stays valid while the entry exists, as the Connection lives behind a
    // unique_ptr.
    Connection &added = *m_connections[socket];
    connect(added.idleTimer, &QTimer::timeout, this, [this, socket] {
        if (Connection *c = connectionOf(socket))
            closeSocket(
                *c, QWebSocketProtocol::CloseCodeNormal, QStringLiteral("heartbeat timeout"));
    });
    connect(added.expiryTimer, &QTimer::timeout, this, [this, socket] {
        if (Connection *c = connectionOf(socket))
            closeExpired(*c);
    });
    // Started here so a peer that never sends anything is still closed after idleTimeoutMs.
    added.idleTimer->start();
}

void RealtimeHub::closeSocket(
    Connection &connection, QWebSocketProtocol::CloseCode code, const QString &reason)
{
    // A second close request while closing does nothing.
    if (connection.closing)
        return;
    connection.closing = true;
    // With no channels left, deliveries and expiry checks find nothing to do for this connection.
    connection.channels.clear();
    connection.idleTimer->stop();
    connection.expiryTimer->stop();
    QWebSocket *socket = connection.socket;
    // The close frame goes out behind whatever is still queued; a peer that does not take it in
    // time is cut off, which frees the queue.
    QTimer::singleShot(m_limits.closeGraceMs, socket, [this, socket] {
        // abort() can emit disconnected at once, whose handler erases the entry and schedules
        // deletion; hence the second lookup before erasing here.
        if (connectionOf(socket))
            socket->abort();
        if (connectionOf(socket)) {
            m_connections.erase(socket);
            socket->deleteLater();
        }
    });
    socket->close(code, reason);
}

void RealtimeHub::send(Connection &connection, const PhoenixMessage &message)
{
    connection.socket->sendTextMessage(encodeFrame(message, connection.version));
}

void RealtimeHub::reply(Connection &connection, const PhoenixMessage &request,
    const QString &status, const QJsonObject &response)
{
    // The reply echoes the request's join_ref, ref and topic so the client can match it to its
    // request.
    send(connection,
        PhoenixMessage{request.joinRef, request.ref, request.topic, QStringLiteral("phx_reply"),
            QJsonObject{{QLatin1String("status"), status}, {QLatin1String("response"), response}}});
}

void RealtimeHub::pushSystem(Connection &connection, const Channel &channel,
    const QString &extension, const QString &status, const QString &text)
{
    // The channel field is the topic without its prefix, e.g. "realtime:room1" gives "room1".
    send(connection,
        PhoenixMessage{channel.joinRef, QJsonValue::Null, channel.topic, QStringLiteral("system"),
            QJsonObject{{QLatin1String("extension"), extension}, {QLatin1String("status"), status},
                {QLatin1String("message"), text},
                {QLatin1String("channel"), channel.topic.mid(kTopicPrefix.size())}}});
}

void RealtimeHub::closeChannel(Connection &connection, const QString &topic)
{
    const auto it = connection.channels.find(topic);
    if (it == connection.channels.end())
        return;
    // The channel's join ref goes out as both join_ref and ref of phx_close.
    send(connection,
        PhoenixMessage{
            it->joinRef, it->joinRef, topic, QStringLiteral("phx_close"), QJsonObject()});
    connection.channels.erase(it);
}

void RealtimeHub::onText(Connection &connection, const QString &text)
{
    // Changes committed before this frame was read reach the socket before the frame's answer.
    if (!m_pending.isEmpty()) {
        QWebSocket *socket = connection.socket;
        // Delivery may close this very connection for falling behind, so it is looked up again
        // before answering.
        deliverPending();
        const Connection *still = connectionOf(socket);
        if (!still || still->closing)
            return;
    }
    const DecodedFrame frame = decodeFrame(text, connection.version);
    // No reply is sent for an unreadable frame, not even an error.
    if (frame.status == DecodedFrame::Status::Unreadable)
        return; // nothing to answer to
    const PhoenixMessage &message = frame.message;
    if (frame.status == DecodedFrame::Status::BadPayload) {
        reply(connection, message, QStringLiteral("error"),
            QJsonObject{{QLatin1String("reason"), QStringLiteral("malformed payload")}});
        return;
    }

    // On the phoenix topic only heartbeat is answered; any other event there is dropped.
    if (message.topic == QLatin1String("phoenix")) {
        if (message.event == QLatin1String("heartbeat"))
            reply(connection, message, QStringLiteral("ok"), QJsonObject());
        return;
    }
    // Joins are routed before the channel check because their topic is not joined yet.
    if (message.event == QLatin1String("phx_join")) {
        onJoin(connection, message);
        return;
    }
    if (!connection.channels.contains(message.topic)) {
        reply(connection, message, QStringLiteral("error"),
            QJsonObject{{QLatin1String("reason"), QStringLiteral("unmatched topic")}});
        return;
    }
    if (message.event == QLatin1String("phx_leave"))
        onLeave(connection, message);
    else if (message.event == QLatin1String("access_token"))
        onAccessToken(connection, message);
    // Other events (broadcast, presence, ...) are not served and are ignored.
}

// Gives the refusal text for a token no principal was found for: empty, not three decodable parts,
// a signature that is not the unpadded base64url HMAC-SHA256 of header.claims with jwtSecret,
// missing role or exp, and otherwise expiry. An exp 100 seconds in the past gives "Token has
// expired 100 seconds ago".
QString RealtimeHub::refusalReason(const QString &token) const
{
    if (token.isEmpty())
        return QStringLiteral("Unauthorized: An access token is required to join");
    const QStringList parts = token.split(QLatin1Char('.'));
    bool headerOk = false;
    bool claimsOk = false;
    if (parts.size() == 3) {
        decodeJwtPart(parts.at(0), &headerOk);
        const QJsonObject claims = decodeJwtPart(parts.at(1), &claimsOk);
        if (headerOk && claimsOk) {
            const QByteArray signature = QMessageAuthenticationCode::hash(
                (parts.at(0) + QLatin1Char('.') + parts.at(1)).toLatin1(), m_context.jwtSecret,
                QCryptographicHash::Sha256);
            const QByteArray expected = signature.toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            if (expected != parts.at(2).toLatin1())
                return QStringLiteral("InvalidJWTToken: Signature error");
            if (!claims.contains(QLatin1String("exp")) || !claims.contains(QLatin1String("role")))
                return QStringLiteral(
                    "InvalidJWTToken: Fields `role` and `exp` are required in JWT");
            // A non-integer exp reads as 0, which counts as long expired.
            const qint64 ago = QDateTime::currentSecsSinceEpoch()
                - claims.value(QLatin1String("exp")).toInteger();
            if (ago >= 0)
                return QStringLiteral("InvalidJWTToken: Token has expired %1 seconds ago").arg(ago);
            // Reached when exp is still in the future although the token was not accepted.
            return QStringLiteral("InvalidJWTToken: Token has expired");
        }
    }
    return QStringLiteral("MalformedJWT: The token provided is not a valid JWT");
}

void RealtimeHub::onJoin(Connection &connection, const PhoenixMessage &message)
{
    const auto refuse = [&](const QString &reason) {
        reply(connection, message, QStringLiteral("error"),
            QJsonObject{{QLatin1String("reason"), reason}});
    };
    // Only topics with the "realtime:" prefix can be joined.
    if (!message.topic.startsWith(kTopicPrefix)) {
        refuse(QStringLiteral("unmatched topic"));
        return;
    }
    // A second join of the same topic replaces the channel and so adds none.
    if (!connection.channels.contains(message.topic)
        && connection.channels.size() >= m_limits.maxChannels) {
        refuse(QStringLiteral("ChannelRateLimitReached: Too many channels"));
        return;
    }
    // A rejoin closes the old channel before the new join is checked, so a rejoin that fails
    // leaves the topic unjoined.
    closeChannel(connection, message.topic);

    const QString token = message.payload.value(QLatin1String("access_token")).toString();
    std::optional<Principal> principal;
    // Without a token resolver in the context every join is refused.
    if (!token.isEmpty() && m_context.principalForToken)
        principal = m_context.principalForToken(token);
    if (!principal) {
        refuse(refusalReason(token));
        return;
    }

    const QJsonValue config = message.payload.value(QLatin1String("config"));
    // A missing or null config counts as empty; postgres_changes below is treated the same way.
    if (!config.isUndefined() && !config.isNull() && !config.isObject()) {
        refuse(QStringLiteral("InvalidJoinPayload: config must be an object"));
        return;
    }
    const QJsonValue changes = config.toObject().value(QLatin1String("postgres_changes"));
    if (!changes.isUndefined() && !changes.isNull() && !changes.isArray()) {
        refuse(QStringLiteral("InvalidJoinPayload: postgres_changes must be a list"));
        return;
    }

    Channel channel;
    channel.topic = message.topic;
    // Clients that send no join_ref have their ref used instead; later system pushes and phx_close
    // carry this value.
    channel.joinRef = message.joinRef.isNull() ? message.ref : message.joinRef;
    channel.principal = *principal;
    channel.token = token;
    QJsonArray echoed;
    QStringList problems;
    for (const QJsonValue &item : changes.toArray()) {
        if (!item.isObject()) {
            // One non-object entry refuses the whole join and none of the entries is kept.
            refuse(QStringLiteral(
                "InvalidJoinPayload: every postgres_changes entry must be an object"));
            return;
        }
        QJsonObject shape = item.toObject();
        ChangeBinding binding;
        // The event is upper-cased for the checks, so "insert" is accepted; the echoed entry keeps
        // the client's spelling.
        binding.event = shape.value(QLatin1String("event")).toString().toUpper();
        binding.schema = shape.value(QLatin1String("schema")).toString();
        binding.table = shape.value(QLatin1String("table")).toString();
        const QString filterText = shape.value(QLatin1String("filter")).toString();
        binding.id = bindingId(binding.event, binding.schema, binding.table, filterText);

        QString problem;
        const FeedTable *table = nullptr;
        if (binding.event != QLatin1String("*") && binding.event != QLatin1String("INSERT")
            && binding.event != QLatin1String("UPDATE")
            && binding.event != QLatin1String("DELETE")) {
            problem = QStringLiteral("unknown event");
        } else if (binding.schema != QLatin1String("public")) {
            problem = QStringLiteral("unknown schema");
        } else if (!m_published.contains(binding.table)) {
            problem = QStringLiteral("table is not published");
        } else {
            // Safe to index: the table was just found, so nothing is inserted and the pointer
            // stays valid while m_published is unchanged.
            table = &m_published[binding.table];
        }
        // A filter is only parsed once event, schema and table are valid, which also means table
        // is set.
        if (problem.isEmpty() && !filterText.isEmpty()) {
            binding.filter = parseChangeFilter(filterText, &problem);
            if (binding.filter) {
                const FeedTable::Column *column = table->column(binding.filter->column);
                if (!column)
                    problem = QStringLiteral("unknown column in filter: ") + binding.filter->column;
                else if (filterValuesFit(*binding.filter, column->kind, &problem))
                    binding.filterKind = column->kind;
            }
        }
        // An invalid binding does not fail the join: it is kept inactive, echoed with its id, and
        // its problem goes into the system message.
        binding.active = problem.isEmpty();
        if (!binding.active)
            problems.append(QStringLiteral("[event: %1, schema: %2, table: %3, filters: [%4]]: %5")
                                .arg(shape.value(QLatin1String("event")).toString(), binding.schema,
                                    binding.table, filterText, problem));
        channel.bindings.append(binding);
        shape.insert(QLatin1String("id"), binding.id);
        echoed.append(shape);
    }

    // The ok reply goes out before the system push, and the channel is stored only after replying.
    reply(connection, message, QStringLiteral("ok"),
        QJsonObject{{QLatin1String("postgres_changes"), echoed}});
    connection.channels.insert(channel.topic, channel);
    timeExpiry(connection);
    // A join with no postgres_changes entries gets no system push.
    if (channel.bindings.isEmpty())
        return;
    if (problems.isEmpty())
        pushSystem(connection, channel, QStringLiteral("postgres_changes"), QStringLiteral("ok"),
            QStringLiteral("Subscribed to PostgreSQL"));
    else
        pushSystem(connection, channel, QStringLiteral("postgres_changes"), QStringLiteral("error"),
            QStringLiteral("Unable to subscribe to changes with given parameters. Please check "
                           "Realtime is enabled for the given connect parameters: ")
                + problems.join(QStringLiteral(", ")));
}

void RealtimeHub::onLeave(Connection &connection, const PhoenixMessage &message)
{
    reply(connection, message, QStringLiteral("ok"), QJsonObject());
    closeChannel(connection, message.topic);
}

void RealtimeHub::onAccessToken(Connection &connection, const PhoenixMessage &message)
{
    const QJsonValue value = message.payload.value(QLatin1String("access_token"));
    if (!value.isString())
        return;
    // The topic was checked in onText, so this finds the existing channel rather than adding one.
    Channel &channel = connection.channels[message.topic];
    const QString token = value.toString();
    // A non-string or unchanged token is ignored without a reply.
    if (token == channel.token)
        return;
    std::optional<Principal> principal;
    if (!token.isEmpty() && m_context.principalForToken)
        principal = m_context.principalForToken(token);
    if (!principal) {
        pushSystem(connection, channel, QStringLiteral("system"), QStringLiteral("error"),
            refusalReason(token).section(QStringLiteral(": "), 1));
        // A rejected token closes only this channel; the socket stays open.
        closeChannel(connection, message.topic);
        return;
    }
    // The channel reads with the new token's rights from now on (also when it is the API key,
    // i.e. the subscriber signed out).
    channel.token = token;
    channel.principal = *principal;
    timeExpiry(connection);
}

// Only user principals expire; the timer follows the earliest expiry among the connection's
// channels and stops when there is none.
void RealtimeHub::timeExpiry(Connection &connection)
{
    std::optional<qint64> earliest;
    for (const Channel &channel : std::as_const(connection.channels)) {
        if (channel.principal.isUser() && (!earliest || channel.principal.expiresAt < *earliest))
            earliest = channel.principal.expiresAt;
    }
    if (!earliest) {
        connection.expiryTimer->stop();
        return;
    }
    // A token is expired from its `exp` second on; whole seconds never fire early.
    const qint64 ms = std::clamp<qint64>((*earliest - nowSeconds()) * 1000, 0, kLongestTimerMs);
    connection.expiryTimer->start(int(ms));
}

void RealtimeHub::closeExpired(Connection &connection)
{
    const qint64 now = nowSeconds();
    QStringList expired;
    for (const Channel &channel : std::as_const(connection.channels)) {
        // A channel counts as expired from its expiresAt second on, matching the timer above.
        if (channel.principal.isUser() && channel.principal.expiresAt <= now)
            expired.append(channel.topic);
    }
    // Topics are gathered first because closeChannel erases from the map being scanned.
    for (const QString &topic : std::as_const(expired)) {
        const Channel &channel = connection.channels[topic];
        pushSystem(connection, channel, QStringLiteral("system"), QStringLiteral("error"),
            QStringLiteral("Token has expired %1 seconds ago")
                .arg(now - channel.principal.expiresAt));
        closeChannel(connection, topic);
    }
    timeExpiry(connection);
}

// Lets a moved clock take effect at once instead of waiting for timers set against the old time.
void RealtimeHub::clockMoved()
{
    // Tokens that have run out by the new time close their channels now, before any frame
    // read later is answered; the others are timed again.
    for (auto &[socket, connection] : m_connections) {
        if (!connection->closing)
            closeExpired(*connection);
    }
}

void RealtimeHub::onCommitted(const RowChange &change)
{
    // Changes to tables that are not published are dropped.
    if (!m_published.contains(change.table))
        return;
    m_pending.append(change);
    // One timer run covers every change committed before it fires.
    if (!m_deliveryTimer->isActive())
        m_deliveryTimer->start();
}

void RealtimeHub::deliverPending()
{
    // Stopped so a call from onText leaves no timer run for an already empty queue.
    m_deliveryTimer->stop();
    if (m_pending.isEmpty())
        return;
    Q_EMIT deliveryStarting();
    // The queue is taken whole, so changes committed while this batch is delivered wait for a
    // later run.
    const QList<RowChange> changes = std::exchange(m_pending, {});
    for (const RowChange &change : changes) {
        const auto tableIt = m_published.constFind(change.table);
        if (tableIt != m_published.constEnd())
            deliver(change, *tableIt);
    }
}

void RealtimeHub::deliver(const RowChange &change, const FeedTable &table)
{
    // Socket pointers are copied and each looked up again, so connections removed while sending
    // are skipped.
    QList<QWebSocket *> sockets;
    sockets.reserve(qsizetype(m_connections.size()));
    for (const auto &[socket, connection] : m_connections)
        sockets.append(socket);
    QList<QWebSocket *> behind;
    // The change's data is the same in every frame of a type: written out once, not per channel.
    QHash<QString, QString> dataTexts;
    for (QWebSocket *socket : std::as_const(sockets)) {
        Connection *connection = connectionOf(socket);
        if (!connection || connection->closing)
            continue;
        for (const Channel &channel : std::as_const(connection->channels)) {
            // With no canRead rule in the context no row counts as readable.
            const ReadRule canRead = [&](const QJsonObject &row) {
                return m_context.canRead && m_context.canRead(change.table, row, channel.principal);
            };
            const QList<ChangeDelivery> deliveries
                = deliveriesFor(change, table, channel.bindings, canRead);
            for (const ChangeDelivery &delivery : deliveries) {
                // Keyed by delivery type, so each type's data text is written at most once per
                // change.
                auto text = dataTexts.constFind(delivery.type);
                if (text == dataTexts.constEnd())
                    text = dataTexts.insert(delivery.type, encodeChangeData(delivery.data));
                connection->socket->sendTextMessage(
                    encodeChangeFrame(channel.topic, delivery.ids, *text, connection->version));
            }
        }
        // The backlog is checked once per connection, after all its channels have been served.
        if (isBehind(*connection))
            behind.append(socket);
    }
    // Closed after the loop: closing may end a socket (and its table entry) on the spot.
    for (QWebSocket *socket : std::as_const(behind)) {
        if (Connection *connection = connectionOf(socket))
            closeBehind(*connection);
    }
}

bool RealtimeHub::isBehind(const Connection &connection) const
{
    // What the peer has not taken yet stays in memory here.
    return connection.socket->bytesToWrite() > m_limits.maxPendingBytes;
}

void RealtimeHub::closeBehind(Connection &connection)
{
    // Followed without end, a peer that does not read would make the server hold every change.
    closeSocket(connection, QWebSocketProtocol::CloseCodePolicyViolated,
        QStringLiteral("subscriber too slow: too many messages waiting to be sent"));
}

} // namespace lykoro::server
