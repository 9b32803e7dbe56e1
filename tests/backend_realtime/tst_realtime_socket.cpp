// The realtime socket: token handling and heartbeats against the local server, and a scripted
// peer for what the local server never does (broken frames, silence, refused bindings).
#include "live_query.h"
#include "phoenix_frame.h"
#include "realtime_client.h"
#include "realtime_test_util.h"
#include "test_server.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>
#include <functional>

using namespace lykoro;
using namespace lykoro::test;

namespace {

constexpr int waitMs = 30000;

// JSON written with single quotes, so the frames below stay readable.
QString q(const char *text)
{
    return QString::fromUtf8(QByteArray(text).replace('\'', '"'));
}

QCoro::Task<QJsonArray> noRows()
{
    co_return QJsonArray{};
}

// A WebSocket peer on 127.0.0.1 that speaks just enough of the channel protocol to script a
// server's misbehaviour. By default it answers heartbeats and accepts joins.
class ScriptedPeer : public QObject {
public:
    ScriptedPeer()
        : m_server(QStringLiteral("peer"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                ++connections;
                lastSocket = socket;
                connect(socket, &QWebSocket::textMessageReceived, this,
                    [this, socket](const QString &text) { onText(socket, text); });
            }
        });
    }

    QUrl baseUrl() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
    }

    void send(QWebSocket *socket, const QString &text) { socket->sendTextMessage(text); }

    // An ok join reply that echoes the bindings with the id 7.
    void acceptJoin(QWebSocket *socket, const phoenix::Message &join)
    {
        QJsonArray echoed;
        for (const QJsonValue &binding :
            join.payload.value("config").toObject().value("postgres_changes").toArray()) {
            QJsonObject item = binding.toObject();
            item.insert("id", 7);
            echoed.append(item);
        }
        send(socket,
            phoenix::encode({join.joinRef, join.ref, join.topic, "phx_reply",
                                QJsonObject{{"status", "ok"},
                                    {"response", QJsonObject{{"postgres_changes", echoed}}}}},
                phoenix::Encoding::V2));
    }

    int connections = 0;
    int heartbeats = 0;
    QList<phoenix::Message> joins;
    QList<phoenix::Message> leaves;
    QWebSocket *lastSocket = nullptr;
    bool answerHeartbeats = true;
    std::function<void(QWebSocket *, const phoenix::Message &)> onJoin
        = [this](QWebSocket *socket, const phoenix::Message &join) { acceptJoin(socket, join); };

private:
    void onText(QWebSocket *socket, const QString &text)
    {
        const auto message = phoenix::decode(text);
        if (!message)
            return;
        if (message->event == "heartbeat") {
            ++heartbeats;
            if (answerHeartbeats)
                send(socket,
                    phoenix::encode({std::nullopt, message->ref, "phoenix", "phx_reply",
                                        QJsonObject{{"status", "ok"}, {"response", QJsonObject{}}}},
                        phoenix::Encoding::V2));
        } else if (message->event == "phx_join") {
            joins.append(*message);
            if (onJoin)
                onJoin(socket, *message);
        } else if (message->event == "phx_leave") {
            leaves.append(*message);
        }
    }

    QWebSocketServer m_server;
};

QString changeFrame(const QString &topic, const QString &id, int bindingId = 7)
{
    const QJsonObject data{{"schema", "public"}, {"table", "posts"}, {"type", "INSERT"},
        {"commit_timestamp", "2025-01-01T00:00:00.000Z"},
        {"record",
            QJsonObject{
                {"id", id}, {"trashed", false}, {"created_at", "2025-01-01T00:00:00+00:00"}}},
        {"errors", QJsonValue::Null}};
    return phoenix::encode({std::nullopt, std::nullopt, topic, "postgres_changes",
                               QJsonObject{{"ids", QJsonArray{bindingId}}, {"data", data}}},
        phoenix::Encoding::V2);
}

// Time limits that keep the tests short: delays before reconnects and rejoins of a few ms, exact.
RealtimeTiming quick()
{
    RealtimeTiming timing;
    timing.backoffMs = {5};
    timing.jitter = 0;
    return timing;
}

struct SignedIn {
    QString token;
    QString userId;
};

SignedIn signIn(TestServer &server, const QString &email)
{
    const QJsonObject session = server.signIn(email);
    return {session.value("access_token").toString(),
        session.value("user").toObject().value("id").toString()};
}

} // namespace

class TestRealtimeSocket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void socketAddress_data()
    {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << QUrl("https://abc.supabase.co") << "sb_publishable_x"
                               << "wss://abc.supabase.co/realtime/v1/websocket"
                                  "?apikey=sb_publishable_x&vsn=2.0.0";
        QTest::newRow("http with port and slash")
            << QUrl("http://127.0.0.1:54321/") << "k"
            << "ws://127.0.0.1:54321/realtime/v1/websocket?apikey=k&vsn=2.0.0";
        QTest::newRow("key characters escaped")
            << QUrl("http://localhost:1") << "a+b/c=&d"
            << "ws://localhost:1/realtime/v1/websocket?apikey=a%2Bb%2Fc%3D%26d&vsn=2.0.0";
    }
    void socketAddress()
    {
        QFETCH(QUrl, base);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        RealtimeClient client(base, key);
        QCOMPARE(client.socketUrl().toString(QUrl::FullyEncoded), expected);
    }

    // Garbage from the network is dropped; the channel stays joined and later changes still
    // arrive.
    void brokenFramesAreIgnored()
    {
        ScriptedPeer peer;
        peer.onJoin = [&peer](QWebSocket *socket, const phoenix::Message &join) {
            const QString topic = join.topic;
            const QString before[] = {
                "", "nonsense", "[", "[]", "{}", "[1,2,3,4,5]", "null", "\"text\"",
                QString(5000, '[') + QString(5000, ']'),
                q("[null,null,'TOPIC','postgres_changes',{'ids':[7]}]"),
                q("['x','1','TOPIC','phx_reply',{'status':'ok'}]"), // another join's reply
                q("['1','999','TOPIC','phx_reply',{'status':'ok'}]"), // a reply to nothing
            };
            for (QString frame : before)
                peer.send(socket, frame.replace("TOPIC", topic));
            peer.acceptJoin(socket, join);
            socket->sendBinaryMessage(QByteArray("\x00\x01\x02", 3));
            const QString after[] = {
                q("[null,null,'TOPIC','postgres_changes',{'ids':[7],'data':'x'}]"),
                q("[null,null,'TOPIC','postgres_changes',{'ids':[7],'data':{'table':'posts','type':"
                  "'INSERT','record':'str'}}]"),
                q("[null,null,'TOPIC','postgres_changes',{'ids':[7],'data':{'table':'posts','type':"
                  "'EXPLODE','record':{'id':'bad1'}}}]"),
                q("[null,null,'TOPIC','postgres_changes',{'ids':[7],'data':{'type':'INSERT','"
                  "record':{'id':'bad2'}}}]"),
                q("[null,null,'TOPIC','postgres_changes',{'ids':[7],'data':{'table':'posts','type':"
                  "'INSERT','record':{'created_at':'2030-01-01'}}}]"),
                q("[null,null,'TOPIC','postgres_changes',{'ids':[7],'data':{'table':'comments','"
                  "type':'INSERT','record':{'id':'bad3'}}}]"),
                q("[null,null,'TOPIC','postgres_changes',{'ids':[7],'data':{'table':'posts','type':"
                  "'INSERT','record':{'id':'bad4','trashed':true}}}]"),
                changeFrame(topic, "bad5", 999), // for another binding
                changeFrame("realtime:other:9", "bad6"), // for a topic never joined
                changeFrame(topic, "ok1"),
                q("['0','0','TOPIC','phx_close',{}]"), // about an earlier join
                q("['0','0','TOPIC','phx_error',{}]"),
                q("[null,null,'TOPIC','presence_state',{}]"),
                q("['1','99','TOPIC','phx_reply',{'status':'error','response':{}}]"),
                q("[null,null,'TOPIC','postgres_changes',{'ids':'7','data':{'table':'posts','type':"
                  "'INSERT','record':{'id':'ok2','trashed':false,'created_at':{'odd':1}}}}]"),
                q("{'topic':'TOPIC','event':'postgres_changes','ref':null,'payload':{'ids':[7],'"
                  "data':{'table':'posts','type':'INSERT','record':{'id':'ok3','trashed':false}}}"
                  "}"),
            };
            for (QString frame : after)
                peer.send(socket, frame.replace("TOPIC", topic));
        };

        RealtimeClient realtime(peer.baseUrl(), "key");
        QSignalSpy errors(&realtime, &RealtimeClient::channelError);
        LiveQueryShape shape = feedShape();
        LiveQuery query(
            shape, [] { return noRows(); }, realtime);
        LiveRecorder recorder(&query);
        // ok1 has a date; ok2 (a date that is an object) and ok3 (none) follow, by key.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("ok1,ok2,ok3"), waitMs);
        QVERIFY(realtime.isConnected());
        QCOMPARE(peer.connections, 1);
        QCOMPARE(peer.joins.size(), 1);
        QCOMPARE(errors.count(), 0);
        QVERIFY(recorder.errors.isEmpty());

        // Still joined: a later change arrives.
        peer.send(peer.lastSocket, changeFrame(peer.joins.first().topic, "ok0"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("ok0,ok1,ok2,ok3"), waitMs);
    }

    // A peer that stops answering heartbeats is taken for dead: the client reconnects, joins
    // again and the live query reads again. A healed connection is no failure of the query.
    void unansweredHeartbeatReconnects()
    {
        ScriptedPeer peer;
        peer.answerHeartbeats = false;
        RealtimeTiming timing = quick();
        timing.heartbeatMs = 50;
        RealtimeClient realtime(peer.baseUrl(), "key", timing);
        auto reads = std::make_shared<FetchCounter>();
        LiveQuery query(feedShape(), counted(reads, [] { return noRows(); }), realtime);
        LiveRecorder recorder(&query);
        QTRY_VERIFY_WITH_TIMEOUT(peer.connections >= 2, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(peer.joins.size() >= 2, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(reads->finished >= 3, waitMs);
        QCOMPARE(peer.joins.at(1).topic, peer.joins.at(0).topic);
        QVERIFY(recorder.errors.isEmpty());
    }

    // Heartbeats answered by the local server keep one connection.
    void answeredHeartbeatsKeepTheConnection()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        RealtimeTiming timing = quick();
        timing.heartbeatMs = 20;
        RealtimeClient realtime(server.baseUrl(), server.publishableKey(), timing);
        realtime.setAccessToken(anna.token);
        QSignalSpy connection(&realtime, &RealtimeClient::connectedChanged);
        QSignalSpy subscribed(&realtime, &RealtimeClient::channelSubscribed);
        QSignalSpy answered(&realtime, &RealtimeClient::heartbeatAnswered);
        RealtimeChannel *channel
            = realtime.channel("public:posts", {LiveQuery::bindingFor(feedShape())});
        std::unique_ptr<RealtimeChannel> owner(channel);
        QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 1, waitMs);
        // Many rounds, each answered before the next heartbeat was due.
        QTRY_VERIFY_WITH_TIMEOUT(answered.count() >= 10, waitMs);
        QCOMPARE(connection.count(), 1); // connected once, never dropped
        QVERIFY(channel->isJoined());
        QCOMPARE(subscribed.count(), 1);
    }

    // A refused join is reported; with a valid token the channel joins by itself.
    void refusedJoinIsReportedAndRetried()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        const QUrl base = server.baseUrl();
        const QString key = server.publishableKey();
        RealtimeTiming timing = quick();
        timing.backoffMs = {50};
        RealtimeClient realtime(base, key, timing);
        realtime.setAccessToken("not-a-token");
        QNetworkAccessManager network;
        auto reads = std::make_shared<FetchCounter>();
        LiveQuery query(feedShape(),
            counted(reads,
                postsFetch(
                    &network, [base] { return base; }, key, anna.token, 300)),
            realtime);
        LiveRecorder recorder(&query);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.errors.isEmpty(), waitMs);
        QVERIFY(!recorder.errors.first().text().isEmpty());
        QVERIFY(query.isActive()); // only a failed first read ends it
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lists.size(), 1, waitMs); // the read still came

        QSignalSpy subscribed(&realtime, &RealtimeClient::channelSubscribed);
        realtime.setAccessToken(anna.token);
        QTRY_VERIFY_WITH_TIMEOUT(subscribed.count() >= 1, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(reads->finished >= 2, waitMs);
        QVERIFY(!insertPost(
            server, anna.token, {{"id", "p1"}, {"user_id", anna.userId}, {"caption", "x"}})
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("p1"), waitMs);
    }

    // A new access token reaches channels that are already joined: a channel joined without a
    // user (which may read no posts) starts receiving changes once the user's token is set.
    void newTokenReachesJoinedChannels()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const SignedIn anna = signIn(server, "anna@example.com");
        RealtimeClient realtime(server.baseUrl(), server.publishableKey());
        QSignalSpy subscribed(&realtime, &RealtimeClient::channelSubscribed);
        QList<QString> seen;
        std::unique_ptr<RealtimeChannel> channel(
            realtime.channel("public:posts", {LiveQuery::bindingFor(feedShape())}));
        connect(
            channel.get(), &RealtimeChannel::changed, this, [&seen](const RealtimeChange &change) {
                seen.append(change.record.value("id").toString());
            });
        QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 1, waitMs);

        QVERIFY(!insertPost(server, anna.token, {{"id", "hidden"}, {"user_id", anna.userId}})
                     .isEmpty());
        realtime.setAccessToken(anna.token);
        // The token update has no reply; a join sent after it on the same socket has one, and
        // the server handles a connection's frames in order.
        std::unique_ptr<RealtimeChannel> marker(
            realtime.channel("marker", {LiveQuery::bindingFor(feedShape())}));
        QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 2, waitMs);
        QVERIFY(
            !insertPost(server, anna.token, {{"id", "shown"}, {"user_id", anna.userId}}).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains("shown"), waitMs);
        QCOMPARE(seen, QList<QString>{"shown"});
        QVERIFY(channel->isJoined()); // no rejoin was needed
    }

    // Bindings the server answers differently are a lasting failure: the channel is left and
    // not joined again.
    void mismatchedBindingsFail()
    {
        ScriptedPeer peer;
        peer.onJoin = [&peer](QWebSocket *socket, const phoenix::Message &join) {
            const QJsonObject reply{{"status", "ok"},
                {"response",
                    QJsonObject{{"postgres_changes",
                        QJsonArray{QJsonObject{{"id", 7}, {"event", "*"}, {"schema", "public"},
                            {"table", "comments"}}}}}}};
            peer.send(socket,
                phoenix::encode({join.joinRef, join.ref, join.topic, "phx_reply", reply},
                    phoenix::Encoding::V2));
            peer.send(socket, changeFrame(join.topic, "never"));
        };
        RealtimeClient realtime(peer.baseUrl(), "key");
        QSignalSpy errors(&realtime, &RealtimeClient::channelError);
        LiveQuery query(
            feedShape(), [] { return noRows(); }, realtime);
        LiveRecorder recorder(&query);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(peer.leaves.size(), 1, waitMs);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(recorder.lastIds(), QString());
        QCOMPARE(peer.joins.size(), 1);
    }

    // A system error from the server is reported; the channel stays joined.
    void systemErrorIsReported()
    {
        ScriptedPeer peer;
        peer.onJoin = [&peer](QWebSocket *socket, const phoenix::Message &join) {
            peer.acceptJoin(socket, join);
            peer.send(socket,
                phoenix::encode(
                    {join.joinRef, std::nullopt, join.topic, "system",
                        QJsonObject{{"extension", "postgres_changes"}, {"status", "error"},
                            {"message", "Unable to subscribe to changes"}}},
                    phoenix::Encoding::V2));
            peer.send(socket, changeFrame(join.topic, "after"));
        };
        RealtimeClient realtime(peer.baseUrl(), "key");
        LiveQuery query(
            feedShape(), [] { return noRows(); }, realtime);
        LiveRecorder recorder(&query);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("after"), waitMs);
        QCOMPARE(recorder.errors.size(), 1);
        QCOMPARE(recorder.errors.first().text(), QStringLiteral("Unable to subscribe to changes"));
    }

    // A server that closes the channel (for instance when the token ran out) is reported once,
    // and the channel joins again by itself.
    void closedChannelJoinsAgain()
    {
        ScriptedPeer peer;
        peer.onJoin = [&peer](QWebSocket *socket, const phoenix::Message &join) {
            peer.acceptJoin(socket, join);
            if (peer.joins.size() == 1) {
                peer.send(socket,
                    phoenix::encode({join.joinRef, std::nullopt, join.topic, "system",
                                        QJsonObject{{"extension", "system"}, {"status", "error"},
                                            {"message", "Token has expired"}}},
                        phoenix::Encoding::V2));
                peer.send(socket,
                    phoenix::encode(
                        {join.joinRef, join.joinRef, join.topic, "phx_close", QJsonObject{}},
                        phoenix::Encoding::V2));
            } else {
                peer.send(socket, changeFrame(join.topic, "back"));
            }
        };
        RealtimeClient realtime(peer.baseUrl(), "key", quick());
        auto reads = std::make_shared<FetchCounter>();
        LiveQuery query(feedShape(), counted(reads, [] { return noRows(); }), realtime);
        LiveRecorder recorder(&query);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lastIds(), QStringLiteral("back"), waitMs);
        QCOMPARE(peer.joins.size(), 2);
        QCOMPARE(peer.connections, 1);
        QCOMPARE(recorder.errors.size(), 1);
        QCOMPARE(recorder.errors.first().text(), QStringLiteral("Token has expired"));
        QVERIFY(reads->started >= 3); // first read, and one per join
    }

    // A join that gets no answer times out, is reported and is tried again. The first join's
    // limit is cut short once the peer holds it; the second join may take its time.
    void unansweredJoinTimesOut()
    {
        ScriptedPeer peer;
        RealtimeTiming timing = quick();
        timing.joinTimeoutMs = waitMs;
        RealtimeClient realtime(peer.baseUrl(), "key", timing);
        peer.onJoin = [&peer, &realtime](QWebSocket *socket, const phoenix::Message &join) {
            RealtimeTiming next = realtime.timing();
            if (peer.joins.size() == 1) {
                next.joinTimeoutMs = 1;
            } else {
                next.joinTimeoutMs = waitMs;
                peer.acceptJoin(socket, join);
            }
            realtime.setTiming(next);
        };
        connect(&realtime, &RealtimeClient::channelError, this, [&realtime] {
            RealtimeTiming patient = realtime.timing();
            patient.joinTimeoutMs = waitMs;
            realtime.setTiming(patient);
        });
        QSignalSpy subscribed(&realtime, &RealtimeClient::channelSubscribed);
        LiveQuery query(
            feedShape(), [] { return noRows(); }, realtime);
        LiveRecorder recorder(&query);
        QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 1, waitMs);
        QCOMPARE(recorder.errors.size(), 1);
        QCOMPARE(recorder.errors.first().text(), QStringLiteral("Realtime subscription timed out"));
        QCOMPARE(peer.joins.size(), 2);
        QCOMPARE(peer.leaves.size(), 1); // the timed-out join was left first
        QCOMPARE(peer.leaves.first().joinRef, peer.joins.first().joinRef);
    }

    // Without any server the first subscription times out once; the query's read still counts.
    void unreachableServerTimesOutOnce()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        RealtimeTiming timing = quick();
        timing.joinTimeoutMs = 50;
        RealtimeClient realtime(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), "key", timing);
        LiveQuery query(
            feedShape(), [] { return noRows(); }, realtime);
        LiveRecorder recorder(&query);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, waitMs);
        QCOMPARE(recorder.errors.first().text(), QStringLiteral("Realtime subscription timed out"));
        QCOMPARE(recorder.lists.size(), 1);
        QVERIFY(query.isActive());
        QVERIFY(!realtime.isConnected());
    }

    // Deleting a channel leaves it on the server; deleting the client first is safe.
    void deletingChannelLeaves()
    {
        ScriptedPeer peer;
        auto realtime = std::make_unique<RealtimeClient>(peer.baseUrl(), "key");
        QSignalSpy subscribed(realtime.get(), &RealtimeClient::channelSubscribed);
        auto *first = realtime->channel("a", {LiveQuery::bindingFor(feedShape())});
        auto *second = realtime->channel("b", {LiveQuery::bindingFor(feedShape())});
        QTRY_COMPARE_WITH_TIMEOUT(subscribed.count(), 2, waitMs);
        const QString firstTopic = first->topic();
        QVERIFY(firstTopic != second->topic());
        QVERIFY(first->isJoined());
        delete first;
        QTRY_COMPARE_WITH_TIMEOUT(peer.leaves.size(), 1, waitMs);
        QCOMPARE(peer.leaves.first().topic, firstTopic);
        QVERIFY(second->isJoined());
        realtime.reset();
        QVERIFY(!second->isJoined());
        delete second; // no client any more: nothing to leave
    }
};

QTEST_GUILESS_MAIN(TestRealtimeSocket)
#include "tst_realtime_socket.moc"
