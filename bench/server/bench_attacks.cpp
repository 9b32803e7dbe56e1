// Times a normal request to the local server while hostile clients attack it, over loopback,
// against the same request with no attack running. Each attack is started and stopped in
// blocks that alternate with blocks of quiet requests (quiet, attack, attack, quiet, ...), so
// that a change in the machine's load affects both alike. Prints per attack the median and the
// maximum of both, their ratio, whether the maximum under attack stayed under 100 ms, and what
// the server answered the attackers. Exits non-zero only when a request fails outright: a normal
// request, an insert or an attacker gets no answer it can take (a wrong status), or an attack
// cannot be set up. Never for a time.
#include "bench_timing.h"
#include "bench_user.h"
#include "local_server.h"
#include "raw_websocket.h"
#include "realtime_hub.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using benchserver::waitFor;
using lykoro::test::Headers;
using lykoro::test::HttpResult;
using lykoro::test::TestServer;

namespace {

constexpr int kRounds = 5; // blocks of each kind per attack
constexpr int kPerBlock = 10; // timed requests per block
constexpr double kBoundMs = 100.0;
constexpr int kSetupWaitMs = 10000; // the most an attack may take to get into place
const QString kNormalPath = QStringLiteral("/rest/v1/posts?select=id&limit=20");

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Lets queued socket writes and reads go through before the next timed request.
void settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The statuses the server answered the attackers with, and how many connections it ended
// without an answer.
struct Tally {
    QMap<int, int> statuses;
    int closedSilently = 0;

    QString text() const
    {
        QStringList parts;
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            parts.append(QStringLiteral("%1 x%2").arg(it.key()).arg(it.value()));
        parts.append(QStringLiteral("closed without an answer x%1").arg(closedSilently));
        return parts.join(QStringLiteral(", "));
    }
    // The statuses outside `allowed`, as text ("" when none).
    QString unexpected(const QSet<int> &allowed) const
    {
        QStringList wrong;
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it) {
            if (!allowed.contains(it.key()))
                wrong.append(QString::number(it.key()));
        }
        return wrong.join(QStringLiteral(", "));
    }
};

// One attacking connection from a chosen loopback address. Nothing it does blocks: its bytes go
// out and the server's answers are read while the event loop runs. Each whole answer is counted
// in the tally by its status.
class RawClient {
public:
    RawClient(const QUrl &base, const QString &from, Tally *tally)
        : m_tally(tally)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { take(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { end(); });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this] { end(); });
        if (!m_socket.bind(QHostAddress(from))) {
            m_failed = true;
            return;
        }
        m_socket.connectToHost(QHostAddress(base.host()), quint16(base.port()));
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;
    ~RawClient()
    {
        // Ended by the attacker, not the server: not counted.
        QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
        m_socket.abort();
    }

    void write(const QByteArray &bytes)
    {
        if (!m_ended && !m_failed)
            m_socket.write(bytes);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool ended() const { return m_ended || m_failed; }
    bool failed() const { return m_failed; }
    int answers() const { return m_answers; }

private:
    void take()
    {
        m_buffer += m_socket.readAll();
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0 || !m_buffer.startsWith("HTTP/1."))
                return;
            const qint64 length = contentLength(m_buffer.left(end));
            if (m_buffer.size() < end + 4 + length)
                return;
            ++m_tally->statuses[m_buffer.mid(9, 3).toInt()];
            ++m_answers;
            m_buffer.remove(0, end + 4 + length);
        }
    }
    void end()
    {
        if (m_ended)
            return;
        take();
        m_ended = true;
        if (m_answers == 0)
            ++m_tally->closedSilently;
    }
    static qint64 contentLength(const QByteArray &head)
    {
        for (const QByteArray &line : head.split('\n')) {
            if (line.startsWith("Content-Length:") || line.startsWith("content-length:"))
                return line.mid(15).trimmed().toLongLong();
        }
        return 0;
    }

    QTcpSocket m_socket;
    Tally *m_tally;
    QByteArray m_buffer;
    int m_answers = 0;
    bool m_ended = false;
    bool m_failed = false;
};

// An attack on the server, kept up while normal requests are timed.
class Attack {
public:
    virtual ~Attack() = default;
    virtual QString name() const = 0;
    // Gets the attack into place; false (with a line said) when it cannot be.
    virtual bool start() = 0;
    // Keeps the pressure on between two timed requests.
    virtual void step() = 0;
    virtual void stop() = 0;
    // What the server did to the attackers over the whole run.
    virtual QString outcome() const = 0;
    // What it did that it must not have done ("" when nothing).
    virtual QString fault() const = 0;
};

// Connections that each send an opening and then, at every step, some more bytes (or none).
// A connection the server ends is opened again with the same opening, so the attack holds.
class ConnectionFlood : public Attack {
public:
    struct Plan {
        QString name;
        QStringList addresses; // connection i comes from addresses[i % size]
        int connections = 3;
        QByteArray opening;
        QByteArray each; // written at every step
        QSet<int> allowed; // the statuses the server may answer with
    };

    ConnectionFlood(const QUrl &base, Plan plan)
        : m_base(base)
        , m_plan(std::move(plan))
    {
    }

    QString name() const override { return m_plan.name; }

    bool start() override
    {
        for (int i = 0; i < m_plan.connections; ++i)
            m_clients.push_back(open(i));
        const bool placed = waitFor(
            [this] {
                return std::all_of(m_clients.cbegin(), m_clients.cend(),
                    [](const auto &client) { return client->connected() || client->ended(); });
            },
            kSetupWaitMs);
        const bool bound = std::none_of(m_clients.cbegin(), m_clients.cend(),
            [](const auto &client) { return client->failed(); });
        if (!placed || !bound)
            say(m_plan.name + QStringLiteral(": the connections could not be opened"));
        return placed && bound;
    }

    void step() override
    {
        for (std::size_t i = 0; i < m_clients.size(); ++i) {
            if (m_clients[i]->ended()) {
                m_clients[i] = open(int(i));
                ++m_reopened;
            } else if (!m_plan.each.isEmpty()) {
                m_clients[i]->write(m_plan.each);
            }
        }
        settle();
    }

    void stop() override { m_clients.clear(); }

    QString outcome() const override
    {
        return m_tally.text() + QStringLiteral("; opened again x%1").arg(m_reopened);
    }

    QString fault() const override
    {
        const QString wrong = m_tally.unexpected(m_plan.allowed);
        return wrong.isEmpty() ? QString() : QStringLiteral("unexpected status ") + wrong;
    }

private:
    std::unique_ptr<RawClient> open(int i)
    {
        auto client = std::make_unique<RawClient>(
            m_base, m_plan.addresses.at(i % m_plan.addresses.size()), &m_tally);
        client->write(m_plan.opening);
        return client;
    }

    QUrl m_base;
    Plan m_plan;
    Tally m_tally;
    std::vector<std::unique_ptr<RawClient>> m_clients;
    int m_reopened = 0;
};

// A burst of sign-in code requests from one address, each to a new e-mail address so that only
// the limit per client address can hold them back. The server must send no more codes than
// that limit allows, however many are asked for.
class CodeBurst : public Attack {
public:
    CodeBurst(TestServer &server, const QString &from, int limit)
        : m_server(server)
        , m_from(from)
        , m_limit(limit)
    {
    }

    QString name() const override
    {
        return QStringLiteral("sign-in code burst, 8 connections from one address");
    }

    bool start() override
    {
        if (m_outboxBefore < 0)
            m_outboxBefore = outboxSize();
        step();
        return true;
    }

    void step() override
    {
        // Each connection asks once; one that has its answer is replaced by a new one asking.
        m_clients.resize(kConnections);
        for (auto &client : m_clients) {
            if (client && !client->ended() && client->answers() == 0)
                continue;
            client = std::make_unique<RawClient>(m_server.baseUrl(), m_from, &m_tally);
            client->write(request());
        }
        settle();
    }

    void stop() override
    {
        waitFor(
            [this] {
                return std::all_of(m_clients.cbegin(), m_clients.cend(),
                    [](const auto &client) { return client->ended() || client->answers() > 0; });
            },
            kSetupWaitMs);
        m_clients.clear();
    }

    QString outcome() const override
    {
        return m_tally.text()
            + QStringLiteral("; codes sent %1 (limit %2)").arg(codesSent()).arg(m_limit);
    }

    QString fault() const override
    {
        QStringList faults;
        const QString wrong = m_tally.unexpected({200, 429});
        if (!wrong.isEmpty())
            faults.append(QStringLiteral("unexpected status ") + wrong);
        if (codesSent() > m_limit)
            faults.append(QStringLiteral("more codes sent than the limit"));
        if (m_tally.statuses.value(200) > m_limit)
            faults.append(QStringLiteral("more requests accepted than the limit"));
        return faults.join(QStringLiteral("; "));
    }

private:
    static constexpr int kConnections = 8;

    QByteArray request()
    {
        const QByteArray body
            = QStringLiteral(R"({"email":"burst%1@example.com"})").arg(++m_sent).toUtf8();
        return "POST /auth/v1/otp HTTP/1.1\r\nHost: h\r\napikey: "
            + m_server.publishableKey().toUtf8()
            + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    int outboxSize() const
    {
        return int(
            QDir(m_server.dataDir() + QStringLiteral("/outbox")).entryList(QDir::Files).size());
    }
    int codesSent() const { return outboxSize() - m_outboxBefore; }

    TestServer &m_server;
    QString m_from;
    int m_limit;
    Tally m_tally;
    std::vector<std::unique_ptr<RawClient>> m_clients;
    int m_sent = 0;
    int m_outboxBefore = -1; // the outbox before the first burst
};

// A realtime client on a plain TCP socket that stops reading once its channels are joined, so
// that the frames sent to it pile up at the server. Until then it counts the subscriptions the
// server confirms.
class StalledSubscriber {
public:
    StalledSubscriber(const QUrl &base, const QString &apiKey)
    {
        const QByteArray upgrade = lykoro::test::realtimeUpgradeRequest(base, apiKey);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { take(); });
        QObject::connect(
            &m_socket, &QTcpSocket::connected, [this, upgrade] { m_socket.write(upgrade); });
        m_socket.connectToHost(QHostAddress(base.host()), quint16(base.port()));
    }
    StalledSubscriber(const StalledSubscriber &) = delete;
    StalledSubscriber &operator=(const StalledSubscriber &) = delete;
    ~StalledSubscriber() { m_socket.abort(); }

    void sendText(const QByteArray &text) { m_socket.write(lykoro::test::maskedTextFrame(text)); }

    bool upgraded() const { return m_upgraded; }
    int subscriptions() const { return m_subscriptions; }

    void stopReading()
    {
        m_stopped = true;
        m_socket.setReadBufferSize(4096);
    }

private:
    // Server frames are not masked, so the events' names can be found in the bytes as they come.
    void take()
    {
        if (m_stopped)
            return;
        static const QByteArray kSubscribed = "\"Subscribed to PostgreSQL\"";
        m_scan += m_socket.readAll();
        if (!m_upgraded) {
            const std::optional<bool> switched = lykoro::test::takeUpgradeAnswer(m_scan);
            if (!switched)
                return;
            m_upgraded = *switched;
        }
        for (qsizetype at = m_scan.indexOf(kSubscribed); at >= 0;
             at = m_scan.indexOf(kSubscribed, at + 1))
            ++m_subscriptions;
        m_scan = m_scan.right(kSubscribed.size() - 1);
    }

    QTcpSocket m_socket;
    QByteArray m_scan;
    int m_subscriptions = 0;
    bool m_upgraded = false;
    bool m_stopped = false;
};

QByteArray joinFrame(const QString &ref, const QString &topic, const QString &token)
{
    const QJsonObject posts{{"event", "*"}, {"schema", "public"}, {"table", "posts"}};
    const QJsonObject payload{
        {"config", QJsonObject{{"postgres_changes", QJsonArray{posts}}, {"private", false}}},
        {"access_token", token}};
    return QJsonDocument(QJsonArray{ref, ref, topic, "phx_join", payload})
        .toJson(QJsonDocument::Compact);
}

// A realtime socket that joins all the channels it may and then stops reading while a large
// post is inserted at every step, and one that asks to join a thousand channels. The stalled
// one is replaced whenever the server closes it for falling behind.
class RealtimeFlood : public Attack {
public:
    RealtimeFlood(TestServer &server, const Headers &headers, const QString &token,
        const QString &userId, int maxChannels)
        : m_server(server)
        , m_headers(headers)
        , m_token(token)
        , m_userId(userId)
        , m_maxChannels(maxChannels)
    {
        m_headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }

    QString name() const override
    {
        return QStringLiteral("realtime: %1 channels not read + 1 000 joins").arg(m_maxChannels);
    }

    bool start() override { return startGreedy() && startStalled(); }

    void step() override
    {
        if (connections() < 2) { // the stalled one was closed
            ++m_closedStalled;
            if (!startStalled())
                m_faults.append(QStringLiteral("the stalled subscriber could not join again"));
        }
        insert();
        settle();
    }

    void stop() override
    {
        m_stalled.reset();
        m_greedy.reset();
        waitFor([this] { return connections() == 0; }, kSetupWaitMs);
    }

    QString outcome() const override
    {
        return QStringLiteral("joins accepted %1 and refused %2 of 1 000; stalled subscriber "
                              "closed for falling behind x%3; inserts %4")
            .arg(m_joined)
            .arg(m_refused)
            .arg(m_closedStalled)
            .arg(m_inserts);
    }

    QString fault() const override { return m_faults.join(QStringLiteral("; ")); }

private:
    static constexpr int kGreedyJoins = 1000;

    int connections()
    {
        int count = -1;
        m_server.embedded()->runOnServerThread([&](lykoro::server::LocalServer &local) {
            count = local.realtimeHub()->connectionCount();
        });
        return count;
    }

    bool startGreedy()
    {
        m_greedy = std::make_unique<QWebSocket>();
        int answered = 0;
        QObject::connect(
            m_greedy.get(), &QWebSocket::textMessageReceived, [&, this](const QString &text) {
                const QJsonArray frame = QJsonDocument::fromJson(text.toUtf8()).array();
                if (frame.at(3).toString() != QLatin1String("phx_reply"))
                    return;
                ++answered;
                const bool ok
                    = frame.at(4).toObject().value("status").toString() == QLatin1String("ok");
                ++(ok ? m_joined : m_refused);
            });
        QUrl url = m_server.baseUrl();
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        url.setQuery(QStringLiteral("apikey=%1&vsn=2.0.0").arg(m_server.publishableKey()));
        m_greedy->open(url);
        if (!waitFor([this] { return m_greedy->state() == QAbstractSocket::ConnectedState; },
                kSetupWaitMs)) {
            say(name() + QStringLiteral(": cannot connect"));
            return false;
        }
        m_joined = m_refused = 0;
        for (int i = 0; i < kGreedyJoins; ++i)
            m_greedy->sendTextMessage(QString::fromUtf8(joinFrame(
                QString::number(i + 1), QStringLiteral("realtime:greedy%1").arg(i), m_token)));
        const bool all = waitFor([&] { return answered == kGreedyJoins; }, kSetupWaitMs);
        m_greedy->disconnect();
        if (!all)
            m_faults.append(QStringLiteral("joins left unanswered"));
        if (m_joined > m_maxChannels)
            m_faults.append(QStringLiteral("more joins accepted than the cap"));
        return all;
    }

    bool startStalled()
    {
        m_stalled
            = std::make_unique<StalledSubscriber>(m_server.baseUrl(), m_server.publishableKey());
        if (!waitFor([this] { return m_stalled->upgraded(); }, kSetupWaitMs)) {
            say(name() + QStringLiteral(": the stalled subscriber could not connect"));
            return false;
        }
        for (int i = 0; i < m_maxChannels; ++i)
            m_stalled->sendText(joinFrame(
                QString::number(i + 1), QStringLiteral("realtime:stalled%1").arg(i), m_token));
        if (!waitFor(
                [this] { return m_stalled->subscriptions() == m_maxChannels; }, kSetupWaitMs)) {
            say(name() + QStringLiteral(": the stalled subscriber could not join"));
            return false;
        }
        m_stalled->stopReading();
        return true;
    }

    void insert()
    {
        const QJsonObject row{{"user_id", m_userId},
            {"caption", QString(16 * 1024, QLatin1Char('x'))}, {"media_type", "image"},
            {"trashed", false}};
        const HttpResult r = m_server.send("POST", QStringLiteral("/rest/v1/posts"),
            QJsonDocument(row).toJson(QJsonDocument::Compact), m_headers);
        ++m_inserts;
        if (r.status != 201 && !m_faults.contains(QStringLiteral("an insert failed")))
            m_faults.append(QStringLiteral("an insert failed"));
    }

    TestServer &m_server;
    Headers m_headers;
    QString m_token;
    QString m_userId;
    int m_maxChannels;
    std::unique_ptr<QWebSocket> m_greedy;
    std::unique_ptr<StalledSubscriber> m_stalled;
    int m_joined = 0;
    int m_refused = 0;
    int m_closedStalled = 0;
    int m_inserts = 0;
    QStringList m_faults;
};

// The timings of one attack, in milliseconds.
struct Timings {
    QList<double> underAttack;
    QList<double> quiet;
    bool failed = false; // a normal request got no answer or a wrong status
};

// One timed normal request; false when it got no answer or the wrong one.
bool timeNormalRequest(TestServer &server, const Headers &headers, QList<double> &into)
{
    QElapsedTimer timer;
    timer.start();
    const HttpResult r = server.send("GET", kNormalPath, {}, headers);
    into.append(double(timer.nsecsElapsed()) / 1e6);
    return r.status == 200 && r.json().isArray();
}

// Alternates blocks of requests under the attack with blocks of quiet requests.
Timings measure(TestServer &server, const Headers &headers, Attack &attack)
{
    Timings timings;
    for (int round = 0; round < kRounds && !timings.failed; ++round) {
        for (int half = 0; half < 2 && !timings.failed; ++half) {
            const bool attacked = (round + half) % 2 == 1;
            if (attacked && !attack.start()) {
                timings.failed = true;
                break;
            }
            for (int i = 0; i < kPerBlock; ++i) {
                if (attacked)
                    attack.step();
                if (!timeNormalRequest(
                        server, headers, attacked ? timings.underAttack : timings.quiet)) {
                    say(attack.name() + QStringLiteral(": a normal request failed"));
                    timings.failed = true;
                }
            }
            if (attacked)
                attack.stop();
        }
    }
    return timings;
}

void printHeading()
{
    say(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
            .arg(QStringLiteral("attack"), -52)
            .arg(QStringLiteral("med ms"), 8)
            .arg(QStringLiteral("max ms"), 8)
            .arg(QStringLiteral("quiet med"), 10)
            .arg(QStringLiteral("quiet max"), 10)
            .arg(QStringLiteral("ratio"), 6)
            .arg(QStringLiteral("max < 100 ms")));
}

void printRow(const Attack &attack, const Timings &t)
{
    if (t.failed) {
        say(attack.name().leftJustified(52) + QStringLiteral(" not measured: a request failed"));
        say(QStringLiteral("    server's answers: ") + attack.outcome());
        return;
    }
    const double under = benchserver::medianOf(t.underAttack);
    const double quiet = benchserver::medianOf(t.quiet);
    say(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
            .arg(attack.name(), -52)
            .arg(under, 8, 'f', 2)
            .arg(benchserver::maxOf(t.underAttack), 8, 'f', 2)
            .arg(quiet, 10, 'f', 2)
            .arg(benchserver::maxOf(t.quiet), 10, 'f', 2)
            .arg(quiet > 0 ? under / quiet : 0.0, 6, 'f', 2)
            .arg(benchserver::maxOf(t.underAttack) < kBoundMs ? QStringLiteral("yes")
                                                              : QStringLiteral("no")));
    say(QStringLiteral("    server's answers: ") + attack.outcome());
}

// The peak resident memory of this process (server and attackers), in MiB; -1 when unknown.
double peakMemoryMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

QByteArray keyed(const QByteArray &text, const QString &key)
{
    return QByteArray(text).replace("%KEY%", key.toUtf8());
}

std::vector<std::unique_ptr<Attack>> makeAttacks(TestServer &server, const Headers &headers,
    const QString &token, const QString &userId, const lykoro::server::ServerOptions &options)
{
    const QUrl base = server.baseUrl();
    const QString key = server.publishableKey();
    const QByteArray huge = "Content-Length: 419430400\r\n\r\n";
    const QByteArray slowBytes(256, 'x');
    const QStringList one{QStringLiteral("127.0.0.2")};
    // Enough addresses that none of them passes the cap per address.
    const int halfOpen = 300;
    QStringList spread;
    for (int i = 0; i * options.maxConnectionsPerPeer < halfOpen; ++i)
        spread.append(QStringLiteral("127.0.1.%1").arg(i + 1));

    std::vector<std::unique_ptr<Attack>> attacks;
    const auto flood = [&](ConnectionFlood::Plan plan) {
        attacks.push_back(std::make_unique<ConnectionFlood>(base, std::move(plan)));
    };
    flood({QStringLiteral("3 x 400 MiB body, no key, sent slowly"), one, 3,
        "POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n" + huge,
        slowBytes, {401}});
    flood({QStringLiteral("3 x 400 MiB body, with a key, sent slowly"), one, 3,
        keyed("POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n"
              "Content-Type: application/json\r\n"
                + huge,
            key),
        slowBytes, {413}});
    flood({QStringLiteral("3 x 1 MiB body, with a key, sent slowly"), one, 3,
        keyed("POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n"
              "Content-Type: application/json\r\nContent-Length: 1048576\r\n\r\n",
            key),
        slowBytes, {408}});
    flood({QStringLiteral("3 x endless header block"), one, 3,
        "GET /rest/v1/posts HTTP/1.1\r\nHost: h\r\n", QByteArray("X-More: yes\r\n").repeated(320),
        {431, 408}});
    flood(
        {QStringLiteral("%1 half-open requests from %2 addresses").arg(halfOpen).arg(spread.size()),
            spread, halfOpen, "GET /rest/v1/posts HTTP/1.1\r\nHost: h\r\n", {}, {408}});
    attacks.push_back(std::make_unique<RealtimeFlood>(
        server, headers, token, userId, options.realtime.maxChannels));
    attacks.push_back(std::make_unique<CodeBurst>(
        server, QStringLiteral("127.0.0.3"), options.codeRequestsPerAddress));
    return attacks;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The server's default limits, the one on sign-in codes per address too.
    const lykoro::server::ServerOptions options;
    TestServer server(options);
    const std::optional<benchserver::BenchUser> user = benchserver::signInBenchUser(server, say);
    if (!user)
        return 1;
    const auto &[token, userId, headers] = *user;
    QList<double> warmUp;
    for (int i = 0; i < 20; ++i) {
        if (!timeNormalRequest(server, headers, warmUp)) {
            say("the normal request fails with no attack running");
            return 1;
        }
    }

    say(QStringLiteral("normal request: GET %1 as a signed-in user; %2 times under each attack "
                       "and %2 times without, in alternating blocks of %3; default server limits")
            .arg(kNormalPath)
            .arg(kRounds * kPerBlock)
            .arg(kPerBlock));
    printHeading();
    bool failed = false;
    for (const auto &attack : makeAttacks(server, headers, token, userId, options)) {
        const Timings timings = measure(server, headers, *attack);
        printRow(*attack, timings);
        const QString fault = attack->fault();
        if (!fault.isEmpty())
            say(QStringLiteral("    FAILED: ") + fault);
        failed = failed || timings.failed || !fault.isEmpty();
    }
    say(QStringLiteral("peak memory of the process (server and attackers): %1 MiB")
            .arg(peakMemoryMib(), 0, 'f', 0));
    return failed ? 1 : 0;
}
