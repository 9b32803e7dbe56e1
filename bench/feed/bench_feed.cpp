// Prints how the feed's heavy work compares with a reference measured in the same run:
//  1. preparing one 4000x3000 photo for publishing (both versions, as the repository runs them)
//     against libjpeg-turbo called directly for the same two results;
//  2. counting likes over 100 000 like rows against downloading the same body unparsed.

#include "client_test_util.h"
#include "feed_counts.h"
#include "feed_repo.h"
#include "image_prep.h"
#include "photo_reference.h"
#include "supabase_client.h"
#include "test_images.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lykoro;

namespace {

constexpr int runs = 9;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `ours` and `reference` alternately (so that a busy machine slows both alike) and returns
// the median milliseconds of each.
std::pair<double, double> compare(
    const std::function<void()> &ours, const std::function<void()> &reference)
{
    for (int i = 0; i < 2; ++i) {
        ours();
        reference();
    }
    std::vector<double> a, b;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        ours();
        a.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        reference();
        b.push_back(timer.nsecsElapsed() / 1e6);
    }
    return {median(a), median(b)};
}

// A photo-like picture: smooth light with fine grain, so that it compresses like a camera image.
QByteArray cameraLikeJpeg(int width, int height)
{
    QImage image = test::gradientImage(width, height);
    quint32 seed = 2024;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 27) - 16;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                qBound(0, qBlue(p) + grain, 255));
        }
    }
    return test::encodeImage(image, "jpeg", 92);
}

void photoPreparation()
{
    bench::PhotoReference reference;
    const QByteArray upright = cameraLikeJpeg(4000, 3000);
    const QByteArray sideways = test::withOrientation(upright, 6);
    std::printf("Photo preparation of a 4000x3000 JPEG (%lld bytes), median of %d runs\n",
        (long long)upright.size(), runs);

    struct Case {
        const char *name;
        QByteArray bytes;
        int quarterTurns;
        double target;
    };
    for (const Case &c :
        {Case{"upright", upright, 0, 1.3}, Case{"orientation 6", sideways, 1, 1.5}}) {
        PreparedPhoto ours;
        QByteArray refFull, refThumb;
        const auto [oursMs, refMs] = compare([&] { ours = QCoro::waitFor(preparePhoto(c.bytes)); },
            [&] {
                refFull
                    = reference.prepare(c.bytes, fullPhotoWidth, fullPhotoQuality, c.quarterTurns);
                refThumb = reference.prepare(c.bytes, thumbWidth, thumbQuality, c.quarterTurns);
            });
        const QImage oursFull = test::decodeImage(ours.full);
        const QImage oursThumb = test::decodeImage(ours.thumb);
        const QImage theirsFull = test::decodeImage(refFull);
        const QImage theirsThumb = test::decodeImage(refThumb);
        std::printf("  %-14s repository %7.1f ms  libjpeg-turbo %7.1f ms  ratio %.2f (target "
                    "<= %.1f)\n",
            c.name, oursMs, refMs, oursMs / refMs, c.target);
        std::printf("  %-14s sizes %dx%d + %dx%d (reference %dx%d + %dx%d), mean difference "
                    "%.2f / %.2f\n",
            "", oursFull.width(), oursFull.height(), oursThumb.width(), oursThumb.height(),
            theirsFull.width(), theirsFull.height(), theirsThumb.width(), theirsThumb.height(),
            test::meanAbsDiff(oursFull, theirsFull), test::meanAbsDiff(oursThumb, theirsThumb));
    }

    // For scale: the same two jobs with full-size decoding.
    const auto [plainMs, refMs] = compare(
        [&] {
            resizeEncode({upright, fullPhotoWidth, fullPhotoQuality}, DecodeRoute::Plain);
            resizeEncode({upright, thumbWidth, thumbQuality}, DecodeRoute::Plain);
        },
        [&] {
            reference.prepare(upright, fullPhotoWidth, fullPhotoQuality, 0);
            reference.prepare(upright, thumbWidth, thumbQuality, 0);
        });
    std::printf("  %-14s full-size decoding %7.1f ms  libjpeg-turbo %7.1f ms  ratio %.2f (for "
                "comparison only)\n",
        "", plainMs, refMs, plainMs / refMs);
}

bool insert(
    test::TestServer &server, const QString &token, const QString &table, const QJsonArray &rows)
{
    test::Headers headers = server.headers(token);
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    headers.append(qMakePair(QByteArray("Prefer"), QByteArray("return=minimal")));
    return server
               .send("POST", QStringLiteral("/rest/v1/") + table,
                   QJsonDocument(rows).toJson(QJsonDocument::Compact), headers)
               .status
        == 201;
}

// The same request fetchLikes sends, read to its end and not parsed.
QCoro::Task<QByteArray> downloadLikes(SupabaseClient &client, QString token)
{
    QUrl url = client.baseUrl();
    url.setPath(QStringLiteral("/rest/v1/post_likes"));
    url.setQuery(QStringLiteral("select=post_id%2Cuser_id"));
    QNetworkRequest request(url);
    request.setRawHeader("apikey", client.publishableKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Accept-Profile", "public");
    QNetworkReply *reply = client.network().get(request);
    co_await reply;
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    co_return body;
}

void likeCounting()
{
    constexpr int posts = 1000;
    constexpr int likers = 100;
    test::TestServer server;
    if (!server.isRunning()) {
        std::printf("like counting: no server (%s)\n", qPrintable(server.errorText()));
        return;
    }
    // One author with 1000 posts; 100 users who like every one of them.
    const QJsonObject author = server.signIn(QStringLiteral("author@example.com"));
    const QString authorId = author.value("user").toObject().value("id").toString();
    QJsonArray postRows;
    for (int i = 0; i < posts; ++i) {
        QJsonObject row;
        row.insert(QStringLiteral("id"), QStringLiteral("post-%1").arg(i));
        row.insert(QStringLiteral("user_id"), authorId);
        row.insert(QStringLiteral("image_url"), QStringLiteral("http://example.invalid/%1").arg(i));
        postRows.append(row);
    }
    if (!insert(
            server, author.value("access_token").toString(), QStringLiteral("posts"), postRows)) {
        std::printf("like counting: seeding posts failed\n");
        return;
    }
    for (int u = 0; u < likers; ++u) {
        const QJsonObject liker = server.signIn(QStringLiteral("liker%1@example.com").arg(u));
        const QString likerId = liker.value("user").toObject().value("id").toString();
        QJsonArray likeRows;
        for (int i = 0; i < posts; ++i) {
            QJsonObject row;
            row.insert(QStringLiteral("post_id"), QStringLiteral("post-%1").arg(i));
            row.insert(QStringLiteral("user_id"), likerId);
            likeRows.append(row);
        }
        if (!insert(server, liker.value("access_token").toString(), QStringLiteral("post_likes"),
                likeRows)) {
            std::printf("like counting: seeding likes failed\n");
            return;
        }
    }

    QTemporaryDir store;
    auto client = test::makeClient(server.baseUrl(), server.publishableKey(), store.path());
    server.advanceClock(61); // one code a minute per address
    test::signInClient(*client, server, QStringLiteral("liker7@example.com"));
    const QString token = client->auth().currentSession()->accessToken;
    FeedRepo repo(*client);

    LikeData likes;
    QByteArray body;
    const auto [oursMs, downloadMs] = compare([&] { likes = test::await(repo.fetchLikes()); },
        [&] { body = test::await(downloadLikes(*client, token)); });
    qint64 total = 0;
    for (int count : likes.counts())
        total += count;
    std::printf("fetchLikes over %lld like rows (%lld bytes), median of %d runs\n",
        (long long)total, (long long)body.size(), runs);
    std::printf("  fetchLikes %7.1f ms  download without parsing %7.1f ms  ratio %.2f (target <= "
                "2.0); %lld posts, %lld liked by the reader\n",
        oursMs, downloadMs, oursMs / downloadMs, (long long)likes.counts().size(),
        (long long)likes.likedByMe().size());

    // Where the difference goes: counting the downloaded body alone, against parsing it into a
    // JSON tree with QJsonDocument.
    const auto [countMs, treeMs]
        = compare([&] { countLikeRows(body, client->auth().currentUser()->id); },
            [&] { QJsonDocument::fromJson(body); });
    std::printf(
        "  of which counting the body %6.1f ms (a QJsonDocument tree of it alone: %.1f ms)\n",
        countMs, treeMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool all = arguments.size() < 2;
    if (all || arguments.contains(QStringLiteral("photo")))
        photoPreparation();
    if (all || arguments.contains(QStringLiteral("likes")))
        likeCounting();
    return 0;
}
