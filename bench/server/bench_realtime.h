#pragma once

// The realtime figure of bench_server: time from sending an insert over HTTP to its
// postgres_changes event at a subscribed WebSocket client, against a plain HTTP round trip.

#include "bench_timing.h"
#include "test_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <functional>

namespace benchserver {

// How often the realtime figure looks whether its event has come.
constexpr int kPollMs = 5;

// Subscribes a client to the posts feed (filter trashed=eq.false, frames of vsn 2.0.0), then
// `runs` times alternately: inserts one post over HTTP and waits for its event; makes one plain
// HTTP round trip (`roundTrip`, a request for a tiny fixed body). Prints the medians and the
// ratio. Returns false when the subscription or a delivery fails.
inline bool measureRealtime(lykoro::test::TestServer &server, const lykoro::test::Headers &headers,
    const QString &token, const QString &userId, int runs, const std::function<void()> &roundTrip,
    const std::function<void(const QString &)> &say)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastEventAt = -1;
    int events = 0;
    bool joined = false;

    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &text) {
        const QJsonArray frame = QJsonDocument::fromJson(text.toUtf8()).array();
        const QString event = frame.at(3).toString();
        if (event == QLatin1String("postgres_changes")) {
            lastEventAt = clock.nsecsElapsed();
            ++events;
        } else if (event == QLatin1String("phx_reply")
            && frame.at(1).toString() == QLatin1String("1")) {
            joined = frame.at(4).toObject().value("status").toString() == QLatin1String("ok");
        }
    });
    QUrl url = server.baseUrl();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setQuery(QStringLiteral("apikey=%1&vsn=2.0.0").arg(server.publishableKey()));
    socket.open(url);
    if (!waitFor(
            [&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000, kPollMs)) {
        say(QStringLiteral("realtime: cannot connect"));
        return false;
    }
    const QJsonObject binding{
        {"event", "*"}, {"schema", "public"}, {"table", "posts"}, {"filter", "trashed=eq.false"}};
    const QJsonObject join{{"config", QJsonObject{{"postgres_changes", QJsonArray{binding}}}},
        {"access_token", token}};
    socket.sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonArray{"1", "1", "realtime:posts-feed", "phx_join", join})
            .toJson(QJsonDocument::Compact)));
    if (!waitFor([&] { return joined; }, 10000, kPollMs)) {
        say(QStringLiteral("realtime: the join was not accepted"));
        return false;
    }

    lykoro::test::Headers insertHeaders = headers;
    insertHeaders.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    const auto insert = [&](int i) {
        const QJsonObject row{{"user_id", userId}, {"username", "Forskaren"},
            {"caption", QStringLiteral("Realtidsfynd %1").arg(i)}, {"media_type", "image"}};
        return server.send("POST", "/rest/v1/posts",
            QJsonDocument(row).toJson(QJsonDocument::Compact), insertHeaders);
    };
    for (int i = 0; i < 20; ++i) { // warm up
        roundTrip();
        const int before = events;
        insert(-1 - i);
        waitFor([&] { return events > before; }, 5000, kPollMs);
    }

    QList<double> endToEnd; // event time minus the time the insert was sent
    // Event time minus response time; negative when the event came in before the response.
    QList<double> afterResponse;
    QList<double> roundTrips;
    for (int i = 0; i < runs; ++i) {
        const int before = events;
        const qint64 sentAt = clock.nsecsElapsed();
        const lykoro::test::HttpResult result = insert(i);
        const qint64 responseAt = clock.nsecsElapsed();
        if (result.status != 201 || !waitFor([&] { return events > before; }, 5000, kPollMs)) {
            say(QStringLiteral("realtime: insert %1 was not delivered (HTTP %2)")
                    .arg(i)
                    .arg(result.status));
            return false;
        }
        afterResponse.append(double(lastEventAt - responseAt) / 1e6);
        endToEnd.append(double(lastEventAt - sentAt) / 1e6);

        const qint64 start = clock.nsecsElapsed();
        roundTrip();
        roundTrips.append(double(clock.nsecsElapsed() - start) / 1e6);
    }

    const double total = medianOf(endToEnd);
    const double afterResponseMedian = medianOf(afterResponse);
    const double rtt = medianOf(roundTrips);
    int early = 0;
    for (double d : afterResponse)
        early += d < 0.0 ? 1 : 0;
    say(QStringLiteral("realtime: insert sent to event received:    median %1 ms")
            .arg(total, 0, 'f', 3));
    say(QStringLiteral("plain HTTP round trip:                     median %1 ms")
            .arg(rtt, 0, 'f', 3));
    say(QStringLiteral("RATIO realtime insert sent to event / HTTP round trip = %1 (target <= 3)")
            .arg(total / rtt, 0, 'f', 2));
    say(QStringLiteral("(event after the insert's response: median %1 ms; %2 of %3 events came "
                       "in before the response)")
            .arg(afterResponseMedian, 0, 'f', 3)
            .arg(early)
            .arg(runs));
    socket.close();
    return true;
}

} // namespace benchserver
