// Measures the local server and prints ratios against references taken in the same run:
//   1. the feed query (300 newest of 100 000 posts) / a fixed body of the same size
//   2. realtime delivery of an insert / a plain HTTP round trip
// The fixed body comes from the server's own HTTP listener run on its own (FixedBodyServer),
// so the product server carries no route for it.
#include "bench_realtime.h"
#include "bench_timing.h"
#include "bench_user.h"
#include "fixed_body_server.h"
#include "http_client.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using lykoro::test::HttpResult;
using lykoro::test::TestServer;

namespace {

constexpr int kPosts = 100000;
constexpr int kBatch = 1000;
constexpr int kDefaultRuns = 200;

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QJsonObject makePost(int i, const QString &userId)
{
    const QString stamp = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
    QJsonObject post{
        {"user_id", userId},
        {"username", "Forskaren"},
        {"caption", QString("Fynd nummer " + stamp + " vid stranden, en gammal sten med runor")},
        {"image_url",
            QString("http://127.0.0.1/storage/v1/object/public/photos/" + userId + "/" + stamp
                + ".jpg")},
        {"thumb_url",
            QString("http://127.0.0.1/storage/v1/object/public/photos/" + userId + "/" + stamp
                + "_thumb.jpg")},
        {"media_type", "image"},
        {"tags", QJsonArray{"sten", "runor", "historia"}},
        {"place_name", "Uppsala, Sverige"},
        {"latitude", 59.8586 + (i % 100) * 0.001},
        {"longitude", 17.6389 - (i % 100) * 0.001},
        {"trashed", i % 10 == 0},
    };
    return post;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // LYKORO_BENCH_RUNS overrides the number of timed requests per figure.
    const int kRuns = qEnvironmentVariableIsSet("LYKORO_BENCH_RUNS")
        ? qMax(1, qEnvironmentVariableIntValue("LYKORO_BENCH_RUNS"))
        : kDefaultRuns;
    TestServer server;
    const std::optional<benchserver::BenchUser> user = benchserver::signInBenchUser(server, say);
    if (!user)
        return 1;
    const auto &[token, userId, headers] = *user;

    say(QStringLiteral("filling %1 posts ...").arg(kPosts));
    for (int start = 0; start < kPosts; start += kBatch) {
        QJsonArray batch;
        for (int i = start; i < start + kBatch; ++i)
            batch.append(makePost(i, userId));
        const HttpResult r = server.send(
            "POST", "/rest/v1/posts", QJsonDocument(batch).toJson(QJsonDocument::Compact), headers);
        if (r.status != 201) {
            say(QStringLiteral("insert failed: %1 %2")
                    .arg(r.status)
                    .arg(QString::fromUtf8(r.body)));
            return 1;
        }
    }

    // 1. The feed query against a fixed body of the same bytes from the same server.
    const QString feedPath = QStringLiteral(
        "/rest/v1/posts?select=*&trashed=eq.false&order=created_at.desc.nullslast&limit=300");
    const HttpResult feed = server.send("GET", feedPath, {}, headers);
    if (feed.status != 200 || feed.json().array().size() != 300) {
        say(QStringLiteral("feed query failed: %1").arg(feed.status));
        return 1;
    }
    benchserver::FixedBodyServer fixedServer;
    if (!fixedServer.isRunning()) {
        say("cannot start the fixed-body server");
        return 1;
    }
    fixedServer.setBody(feed.body);
    lykoro::test::HttpClient fixedClient;
    const auto getFixed = [&] { return fixedClient.send("GET", fixedServer.url(), {}, headers); };
    const HttpResult fixed = getFixed();
    if (fixed.body != feed.body) {
        say("the fixed-body server does not answer the same bytes");
        return 1;
    }
    for (int i = 0; i < 20; ++i) { // warm up both paths
        server.send("GET", feedPath, {}, headers);
        getFixed();
    }
    const auto [feedMs, fixedMs] = benchserver::alternateMedianMs(
        kRuns, [&] { server.send("GET", feedPath, {}, headers); }, [&] { getFixed(); });
    say(QStringLiteral("feed: 300 newest of %1 posts, %2 bytes: median %3 ms")
            .arg(kPosts)
            .arg(feed.body.size())
            .arg(feedMs, 0, 'f', 3));
    say(QStringLiteral("fixed body of the same %1 bytes:        median %2 ms")
            .arg(fixed.body.size())
            .arg(fixedMs, 0, 'f', 3));
    say(QStringLiteral("RATIO feed query / fixed body = %1 (target <= 3)")
            .arg(feedMs / fixedMs, 0, 'f', 2));

    // 2. Realtime: time from sending an insert to its event at a subscribed client, divided by a
    //    plain HTTP round trip with a tiny body. On the same filled server and signed-in session.
    fixedServer.setBody("[]");
    const auto roundTrip = [&] { getFixed(); };
    if (!benchserver::measureRealtime(server, headers, token, userId, kRuns, roundTrip, say))
        return 1;

    return 0;
}
