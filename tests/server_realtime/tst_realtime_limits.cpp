// What one realtime socket may cost the server, over a real WebSocket against the local server:
// the channel cap, a subscriber that stops reading, a silent socket, token expiry by timer, and
// the writer answered before the subscribers are served.
#include "local_server.h"
#include "raw_websocket.h"
#include "realtime_hub.h"
#include "realtime_test_client.h"
#include "test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>
#include <atomic>

using namespace lykoro;
using lykoro::test::Headers;
using lykoro::test::maskedTextFrame;
using lykoro::test::RealtimeMessage;
using lykoro::test::RealtimeTestClient;
using lykoro::test::realtimeUpgradeRequest;
using lykoro::test::takeUpgradeAnswer;
using lykoro::test::TestServer;

namespace {

constexpr int kWaitMs = 10000;

struct User {
    QString id;
    QString token;
};

const QJsonObject kAllPosts{{"event", "*"}, {"schema", "public"}, {"table", "posts"}};

QJsonObject joinPayload(const QJsonArray &bindings, const QString &token)
{
    return QJsonObject{{"config", QJsonObject{{"postgres_changes", bindings}, {"private", false}}},
        {"access_token", token}};
}

User signIn(TestServer &server, const QString &email)
{
    const QJsonObject session = server.signIn(email);
    return {session.value("user").toObject().value("id").toString(),
        session.value("access_token").toString()};
}

QString insertPost(TestServer &server, const User &user, const QString &caption = "Stenröse")
{
    Headers headers = server.headers(user.token);
    headers.append(qMakePair(QByteArray("Prefer"), QByteArray("return=representation")));
    const QJsonObject row{
        {"user_id", user.id}, {"username", "u"}, {"caption", caption}, {"trashed", false}};
    const auto answer = server.send("POST", "/rest/v1/posts", QJsonDocument(row).toJson(), headers);
    if (answer.status != 201)
        return {};
    return answer.json().array().at(0).toObject().value("id").toString();
}

int realtimeConnections(TestServer &server)
{
    int count = -1;
    server.embedded()->runOnServerThread(
        [&](server::LocalServer &local) { count = local.realtimeHub()->connectionCount(); });
    return count;
}

// A WebSocket client on a plain TCP socket whose reading can be paused: while paused it takes
// no bytes from the connection, so the server's frames pile up as they would for a peer that
// stopped reading.
class PausableSocket {
public:
    PausableSocket(const QUrl &baseUrl, const QString &apiKey)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            if (!m_paused)
                take();
        });
        m_socket.connectToHost(baseUrl.host(), quint16(baseUrl.port()));
        m_request = realtimeUpgradeRequest(baseUrl, apiKey);
    }

    bool open()
    {
        if (!m_socket.waitForConnected(kWaitMs))
            return false;
        m_socket.write(m_request);
        return QTest::qWaitFor([this] { return m_upgraded; }, kWaitMs);
    }

    void sendText(const QByteArray &text) { m_socket.write(maskedTextFrame(text)); }

    void pause()
    {
        m_paused = true;
        m_socket.setReadBufferSize(4096);
    }
    void resume()
    {
        m_paused = false;
        m_socket.setReadBufferSize(0);
        take();
    }

    const QList<QByteArray> &texts() const { return m_texts; }
    std::optional<int> closeCode() const { return m_closeCode; }
    bool ended() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    void take()
    {
        m_buffer += m_socket.readAll();
        if (!m_upgraded) {
            const std::optional<bool> switched = takeUpgradeAnswer(m_buffer);
            if (!switched)
                return;
            m_upgraded = *switched;
        }
        // Server frames are unmasked: opcode, length (7, 16 or 64 bits), payload.
        const char *data = m_buffer.constData();
        qsizetype at = 0;
        while (m_buffer.size() - at >= 2) {
            const qsizetype left = m_buffer.size() - at;
            const bool fin = (data[at] & 0x80) != 0;
            const int opcode = data[at] & 0x0f;
            qint64 length = data[at + 1] & 0x7f;
            qsizetype header = 2;
            if (length == 126) {
                if (left < 4)
                    break;
                length = qFromBigEndian<quint16>(data + at + 2);
                header = 4;
            } else if (length == 127) {
                if (left < 10)
                    break;
                length = qint64(qFromBigEndian<quint64>(data + at + 2));
                header = 10;
            }
            if (left < header + length)
                break;
            const QByteArray payload(data + at + header, length);
            at += header + length;
            if (opcode == 0x1 || opcode == 0x0) {
                m_partial += payload;
                if (fin) {
                    m_texts.append(m_partial);
                    m_partial.clear();
                }
            } else if (opcode == 0x8) {
                m_closeCode
                    = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 1005;
            }
        }
        m_buffer.remove(0, at);
    }

    QTcpSocket m_socket;
    QByteArray m_request;
    QByteArray m_buffer;
    QByteArray m_partial;
    QList<QByteArray> m_texts;
    std::optional<int> m_closeCode;
    bool m_upgraded = false;
    bool m_paused = false;
};

int countEvents(const QList<QByteArray> &texts, const QString &event)
{
    int count = 0;
    for (const QByteArray &text : texts) {
        if (QJsonDocument::fromJson(text).array().at(3).toString() == event)
            ++count;
    }
    return count;
}

} // namespace

class TstRealtimeLimits : public QObject {
    Q_OBJECT

    std::unique_ptr<RealtimeTestClient> connectClient(TestServer &server)
    {
        auto client = std::make_unique<RealtimeTestClient>(
            server.baseUrl(), server.publishableKey(), "2.0.0");
        if (!client->waitConnected())
            return nullptr;
        return client;
    }

    static RealtimeMessage join(RealtimeTestClient &client, const QString &topic,
        const QJsonArray &bindings, const QString &token, const QString &ref)
    {
        client.send(QJsonValue(ref), ref, topic, "phx_join", joinPayload(bindings, token));
        std::optional<RealtimeMessage> reply = client.next();
        if (reply && reply->event == "phx_close") // the channel it replaces
            reply = client.next();
        if (!reply)
            return {};
        if (reply->status() == "ok" && !bindings.isEmpty())
            client.next(); // "Subscribed to PostgreSQL"
        return *reply;
    }

private slots:
    // A socket holds at most 100 channels. Joining a topic it holds already replaces that
    // channel and adds none; a leave makes room again.
    void channelCap_data()
    {
        QTest::addColumn<QString>("topic"); // of the join made with 100 channels held
        QTest::addColumn<bool>("leaveFirst"); // one channel is left before it
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a new topic") << "realtime:extra" << false << "error"
                                     << "ChannelRateLimitReached: Too many channels";
        QTest::newRow("a topic held already") << "realtime:c42" << false << "ok"
                                              << "";
        QTest::newRow("a new topic after a leave") << "realtime:extra" << true << "ok"
                                                   << "";
    }
    void channelCap()
    {
        QFETCH(QString, topic);
        QFETCH(bool, leaveFirst);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const QString anon = server.publishableKey();
        auto client = connectClient(server);
        QVERIFY(client);
        for (int i = 0; i < 100; ++i) {
            const QString ref = QString::number(i + 1);
            QCOMPARE(join(*client, QStringLiteral("realtime:c%1").arg(i), {}, anon, ref).status(),
                QStringLiteral("ok"));
        }
        if (leaveFirst) {
            client->send("5", "leave", "realtime:c4", "phx_leave", {});
            QCOMPARE(client->next()->status(), QStringLiteral("ok"));
            QCOMPARE(client->next()->event, QStringLiteral("phx_close"));
        }

        const RealtimeMessage reply = join(*client, topic, {kAllPosts}, anon, "500");
        QCOMPARE(reply.event, QStringLiteral("phx_reply"));
        QCOMPARE(reply.topic, topic);
        QCOMPARE(reply.status(), status);
        QCOMPARE(reply.response().value("reason").toString(), reason);
        // A refused join costs the socket nothing else: it still answers.
        client->send(QJsonValue::Null, "beat", "phoenix", "heartbeat", {});
        QCOMPARE(client->next()->status(), QStringLiteral("ok"));
    }

    // Subscribers of 20 channels each get large changes; one reads them, the other has stopped
    // reading. Only the one that stopped is closed, once the frames waiting for it pass the
    // bound, and the close frame says why.
    void slowSubscriberIsClosed_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("reading subscriber") << true;
        QTest::newRow("subscriber that stopped reading") << false;
    }
    void slowSubscriberIsClosed()
    {
        QFETCH(bool, reading);
        constexpr int kChannels = 20;
        constexpr int kMaxInserts = 60;
        server::ServerOptions options;
        options.realtime.maxPendingBytes = 1024 * 1024; // above one change's 20 frames (~330 KB)
        options.realtime.closeGraceMs = 60000; // the close frame waits to be read
        TestServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const User anna = signIn(server, "anna@example.com");

        PausableSocket socket(server.baseUrl(), server.publishableKey());
        QVERIFY(socket.open());
        for (int i = 0; i < kChannels; ++i) {
            const QJsonArray frame{QString::number(i), QString::number(i),
                QStringLiteral("realtime:s%1").arg(i), "phx_join",
                joinPayload({kAllPosts}, anna.token)};
            socket.sendText(QJsonDocument(frame).toJson(QJsonDocument::Compact));
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return countEvents(socket.texts(), "system") == kChannels; }, kWaitMs));
        QCOMPARE(realtimeConnections(server), 1);
        if (!reading)
            socket.pause();

        const QString caption(16 * 1024, QLatin1Char('x'));
        int inserts = 0;
        while (inserts < kMaxInserts && realtimeConnections(server) == 1) {
            QVERIFY(!insertPost(server, anna, caption).isEmpty());
            ++inserts;
        }
        if (reading) {
            QCOMPARE(inserts, kMaxInserts);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return countEvents(socket.texts(), "postgres_changes") == inserts * kChannels;
                },
                kWaitMs));
            QCOMPARE(realtimeConnections(server), 1);
            QVERIFY(!socket.closeCode());
        } else {
            QVERIFY2(inserts < kMaxInserts, "the server kept every frame for a peer not reading");
            // Nothing is queued for it any more.
            QVERIFY(!insertPost(server, anna, caption).isEmpty());
            socket.resume();
            QVERIFY(QTest::qWaitFor([&] { return socket.closeCode().has_value(); }, kWaitMs));
            QCOMPARE(*socket.closeCode(), int(QWebSocketProtocol::CloseCodePolicyViolated));
            // What was queued before the close arrives, then the close frame, then nothing.
            QCOMPARE(countEvents(socket.texts(), "postgres_changes"), inserts * kChannels);
            QVERIFY(QTest::qWaitFor([&] { return socket.ended(); }, kWaitMs));
        }
    }

    // A peer that keeps sending heartbeats but reads none of the answers is cut off too once
    // the answers waiting for it pass the bound.
    void peerSendingWithoutReadingIsClosed()
    {
        constexpr int kBatch = 5000;
        constexpr int kMaxBatches = 40;
        server::ServerOptions options;
        options.realtime.maxPendingBytes = 64 * 1024;
        options.realtime.closeGraceMs = 60000;
        TestServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        PausableSocket socket(server.baseUrl(), server.publishableKey());
        QVERIFY(socket.open());
        QVERIFY(QTest::qWaitFor([&] { return realtimeConnections(server) == 1; }, kWaitMs));
        socket.pause();

        int batches = 0;
        for (; batches < kMaxBatches; ++batches) {
            for (int i = 0; i < kBatch; ++i)
                socket.sendText(QByteArrayLiteral("[null,\"") + QByteArray::number(i)
                    + QByteArrayLiteral("\",\"phoenix\",\"heartbeat\",{}]"));
            if (QTest::qWaitFor([&] { return realtimeConnections(server) == 0; }, 200))
                break;
        }
        QVERIFY2(batches < kMaxBatches, "the server kept every answer for a peer not reading");
        // Its frames still unread on the server's side, the connection ends with a reset rather
        // than a close frame.
        socket.resume();
        QVERIFY(QTest::qWaitFor([&] { return socket.ended(); }, kWaitMs));
    }

    // A socket that sends nothing is closed after the (shortened) limit; one that sends
    // heartbeats meanwhile stays open.
    void silentSocketIsClosed()
    {
        constexpr int kLimitMs = 600;
        server::ServerOptions options;
        options.realtime.idleTimeoutMs = kLimitMs;
        TestServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        auto silent = connectClient(server);
        auto beating = connectClient(server);
        QVERIFY(silent && beating);

        int beats = 0;
        while (silent->isConnected() && beats < 100) {
            beating->send(QJsonValue::Null, QString::number(++beats), "phoenix", "heartbeat", {});
            const std::optional<RealtimeMessage> reply = beating->next();
            QVERIFY(reply);
            QCOMPARE(reply->status(), QStringLiteral("ok"));
            if (QTest::qWaitFor([&] { return !silent->isConnected(); }, kLimitMs / 4))
                break;
        }
        QVERIFY(silent->waitDisconnected());
        QCOMPARE(silent->closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QCOMPARE(silent->closeReason(), QStringLiteral("heartbeat timeout"));
        QVERIFY(beats > 1); // the beating socket outlived the silent one's limit
        QVERIFY(beating->isConnected());
        QCOMPARE(realtimeConnections(server), 1);
        beating->send(QJsonValue::Null, "last", "phoenix", "heartbeat", {});
        QCOMPARE(beating->next()->status(), QStringLiteral("ok"));
    }

    // Each socket times the expiry of its channels' tokens: when the server's clock passes a
    // token's expiry, that token's channels get the expiry message, with the seconds counted
    // by the server's clock, and are closed; channels of later tokens and of the API key stay.
    void expiredTokensCloseTheirChannels()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const User anna = signIn(server, "anna@example.com");
        server.advanceClock(1000);
        const User bertil = signIn(server, "bertil@example.com");
        auto client = connectClient(server);
        QVERIFY(client);
        QCOMPARE(join(*client, "realtime:anna", {kAllPosts}, anna.token, "1").status(),
            QStringLiteral("ok"));
        QCOMPARE(join(*client, "realtime:bertil", {kAllPosts}, bertil.token, "2").status(),
            QStringLiteral("ok"));
        QCOMPARE(join(*client, "realtime:anon", {kAllPosts}, server.publishableKey(), "3").status(),
            QStringLiteral("ok"));

        struct Step {
            qint64 advance; // seconds the server's clock moves
            QString closedTopic; // empty: none
            QString joinRef;
        };
        // Anna's token has 2600 seconds left, Bertil's 3600.
        const QList<Step> steps{
            {2000, {}, {}}, {605, "realtime:anna", "1"}, {1000, "realtime:bertil", "2"}};
        const QRegularExpression expiredText(R"(^Token has expired (\d+) seconds ago$)");
        for (const Step &step : steps) {
            server.advanceClock(step.advance);
            const QList<RealtimeMessage> got = client->drain();
            if (step.closedTopic.isEmpty()) {
                QCOMPARE(got.size(), 0);
                continue;
            }
            QCOMPARE(got.size(), 2);
            QCOMPARE(got[0].event, QStringLiteral("system"));
            QCOMPARE(got[0].topic, step.closedTopic);
            QCOMPARE(got[0].status(), QStringLiteral("error"));
            const QString text = got[0].payload.value("message").toString();
            const QRegularExpressionMatch match = expiredText.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            QVERIFY2(match.captured(1).toInt() >= 5, qPrintable(text));
            QCOMPARE(got[1].event, QStringLiteral("phx_close"));
            QCOMPARE(got[1].topic, step.closedTopic);
            QCOMPARE(got[1].ref.toString(), step.joinRef);
        }
        // The channel of the API key outlives both tokens.
        const User later = signIn(server, "cecilia@example.com");
        QVERIFY(!insertPost(server, later).isEmpty());
        const QList<RealtimeMessage> after = client->drain();
        QCOMPARE(after.size(), 0); // the anonymous role reads no posts, but the channel is open
        client->send("3", "x", "realtime:anon", "phx_leave", {});
        QCOMPARE(client->next()->status(), QStringLiteral("ok"));
    }

    // The writer's answer goes out before its change is delivered to the subscribers: delivery
    // is held up until the writer has its answer, which it can only get if it was sent first.
    void writerIsAnsweredBeforeDelivery()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const User anna = signIn(server, "anna@example.com");
        std::vector<std::unique_ptr<RealtimeTestClient>> clients;
        for (int c = 0; c < 3; ++c) {
            clients.push_back(connectClient(server));
            QVERIFY(clients.back());
            for (int i = 0; i < 100; ++i)
                QCOMPARE(join(*clients.back(), QStringLiteral("realtime:w%1").arg(i), {kAllPosts},
                             anna.token, QString::number(i + 1))
                             .status(),
                    QStringLiteral("ok"));
        }

        QSemaphore answered;
        std::atomic<int> deliveries{0};
        std::atomic<bool> answeredFirst{true};
        QMetaObject::Connection hook;
        server.embedded()->runOnServerThread([&](server::LocalServer &local) {
            hook = QObject::connect(
                local.realtimeHub(), &server::RealtimeHub::deliveryStarting, local.realtimeHub(),
                [&] {
                    if (!answered.tryAcquire(1, kWaitMs))
                        answeredFirst = false;
                    ++deliveries;
                },
                Qt::DirectConnection);
        });
        const QString id = insertPost(server, anna);
        answered.release();
        QVERIFY(!id.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return deliveries > 0; }, 2 * kWaitMs));
        server.embedded()->runOnServerThread(
            [&](server::LocalServer &) { QObject::disconnect(hook); });
        QVERIFY(answeredFirst);
        for (auto &client : clients) {
            const QList<RealtimeMessage> got = client->drain();
            QCOMPARE(got.size(), 100);
            for (const RealtimeMessage &message : got)
                QCOMPARE(message.payload.value("data")
                             .toObject()
                             .value("record")
                             .toObject()
                             .value("id")
                             .toString(),
                    id);
        }
    }
};

QTEST_MAIN(TstRealtimeLimits)
#include "tst_realtime_limits.moc"
