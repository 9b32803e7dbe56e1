#pragma once

#include "client_timing.h"
#include "error.h"
#include "phoenix_frame.h"
#include "realtime_change.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>

class QTimer;
class QWebSocket;

namespace lykoro {

class RealtimeChannel;

// The realtime socket of one backend client: a Phoenix channel connection to
// {base}/realtime/v1/websocket. It connects when the first channel is opened, sends a heartbeat
// every 25 s (a heartbeat left unanswered until the next one counts as a dead connection),
// reconnects after a lost connection with growing, jittered delays (1 s, 2 s, 5 s, then 10 s)
// and joins every open channel again; the times are those of its RealtimeTiming. Everything runs
// on the thread that owns it; nothing blocks.
class RealtimeClient : public QObject {
    Q_OBJECT
public:
    // `baseUrl` is the project address (http or https); `apiKey` the publishable key, which also
    // stands in as the access token while nobody is signed in.
    RealtimeClient(
        QUrl baseUrl, QString apiKey, RealtimeTiming timing = {}, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // Opens a channel with the given postgres_changes bindings and starts joining it (connecting
    // first when needed). The topic is "realtime:<name>:<n>" with a number unique to this client.
    // The caller owns the channel (and may give it a parent); deleting it leaves the channel.
    RealtimeChannel *channel(
        const QString &name, const QList<RealtimeBinding> &bindings, QObject *parent = nullptr);

    // The user's access token for joins; empty means signed out (the API key is sent instead).
    // A changed token is pushed at once to every joined channel.
    void setAccessToken(const QString &token);
    QString accessToken() const { return m_accessToken; }

    bool isConnected() const;

    // Closes the socket and stops reconnecting until connectSocket() is called; channels stay open
    // and join again when the socket is back.
    void disconnectSocket();
    // Connects now if not connected (channels also connect on demand).
    void connectSocket();

    // The socket address including the query (apikey, vsn).
    QUrl socketUrl() const;

    // New time limits. A join waiting for its reply gets the new limit from now on, and the
    // heartbeat the new interval; a reconnect or rejoin delay already running keeps its time.
    void setTiming(const RealtimeTiming &timing);
    const RealtimeTiming &timing() const { return m_timing; }

    // The frame encoding asked for when connecting (vsn 2.0.0 by default). Takes effect on the
    // next connection.
    void setEncoding(phoenix::Encoding encoding) { m_encoding = encoding; }
    phoenix::Encoding encoding() const { return m_encoding; }

Q_SIGNALS:
    // A change delivered to the channel with the given topic.
    void changeReceived(const QString &topic, const lykoro::RealtimeChange &change);
    // The server accepted a join of the channel: after the first join and after every rejoin.
    void channelSubscribed(const QString &topic);
    // A channel failed: join refused or timed out, a system error from the server, the channel
    // closed or crashed on the server, or bindings the server did not accept as asked.
    void channelError(const QString &topic, const lykoro::Error &error);
    // The socket opened or closed.
    void connectedChanged(bool connected);
    // The server answered a heartbeat: the connection is alive.
    void heartbeatAnswered();

private:
    friend class RealtimeChannel;

    enum class ChannelState { Closed, Joining, Joined, Errored, Failed };

    struct ChannelEntry {
        QPointer<RealtimeChannel> channel;
        QString topic;
        QList<RealtimeBinding> bindings;
        QList<qint64> bindingIds; // from the join reply; empty when the server sent none
        ChannelState state = ChannelState::Closed;
        QString joinRef;
        bool everJoined = false;
        bool errorReported = false; // an error of the current join was already reported
        int rejoinAttempts = 0;
        QTimer *joinTimer = nullptr; // join reply time-out
        QTimer *rejoinTimer = nullptr; // delay before the next join after a failure
    };

    using Entry = std::shared_ptr<ChannelEntry>;

    void openSocket();
    void dropSocket(bool graceful);
    void socketGone(QWebSocket *socket);
    void scheduleReconnect();
    void onConnected();
    void onTextMessage(const QString &text);
    void onHeartbeatTick();
    void handleJoinReply(const Entry &entry, const QJsonObject &payload);
    void handleChange(const Entry &entry, const QJsonObject &payload);
    void join(const Entry &entry);
    void sendLeave(const Entry &entry);
    void onJoinTimeout(const QString &topic);
    void onRejoinTimer(const QString &topic);
    void failChannel(const Entry &entry, const Error &error, bool rejoin);
    void removeChannel(const QString &topic);
    bool channelJoined(const QString &topic) const;
    bool send(const phoenix::Message &message);
    QString nextRef();
    QString tokenForJoin() const;
    int backoffDelay(int attempt) const;

    QUrl m_baseUrl;
    QString m_apiKey;
    QString m_accessToken;
    RealtimeTiming m_timing;
    phoenix::Encoding m_encoding = phoenix::Encoding::V2;
    QWebSocket *m_socket = nullptr;
    QTimer *m_heartbeatTimer = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    bool m_wantConnected = false;
    bool m_open = false;
    int m_reconnectAttempts = 0;
    quint64 m_refCounter = 0;
    quint64 m_channelCounter = 0;
    std::optional<QString> m_pendingHeartbeat;
    QHash<QString, Entry> m_channels; // by topic
};

// One channel of a RealtimeClient. Its signals mirror the client's for its own topic.
class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    ~RealtimeChannel() override;

    QString topic() const { return m_topic; }
    bool isJoined() const;

Q_SIGNALS:
    void changed(const lykoro::RealtimeChange &change);
    void subscribed();
    void errorOccurred(const lykoro::Error &error);

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient *client, QString topic, QObject *parent);

    QPointer<RealtimeClient> m_client;
    QString m_topic;
};

} // namespace lykoro
