// Prints how the feed's heavy work compares with a reference measured in the same run:
//  1. preparing one 4000x3000 photo for publishing (both versions, as the repository runs them)
//     against libjpeg-turbo called directly for the same two results;
//  2. counting the likes of the 300 posts a screen shows, among 100 000 like rows on a server
//     that answers at most 1000 rows per read, against downloading just those posts' like rows
//     unparsed; beside it the old read of the whole table (one answer, possible only without a
//     cap) and what that read counts under the cap.
// Exits non-zero when a result of the repository differs from the reference's beyond the
// tolerance printed with it, so that a fast wrong answer never passes for a speed-up.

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
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace lykoro;

namespace {

constexpr int runs = 9;

// Both routes decode with the fast integer transform, pick the same nearest pixels and encode at
// the same quality, so their pictures differ only by rounding: a mean difference per channel
// (0 to 255) above this means a different picture, e.g. turned or scaled wrongly.
constexpr double photoTolerance = 2.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Medians of one comparison, in milliseconds: wall time, and the processor time of the whole
// process (every thread), which a machine busy with other work does not stretch.
struct Timing {
    double ours = 0;
    double reference = 0;
    double oursCpu = 0;
    double referenceCpu = 0;
};

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Runs `ours` and `reference` alternately, the order swapped every round (a b, b a, ...), so
// that a busy machine, and whatever one job leaves in the caches for the next, affect both
// alike.
Timing compare(const std::function<void()> &ours, const std::function<void()> &reference)
{
    for (int i = 0; i < 2; ++i) {
        ours();
        reference();
    }
    std::vector<double> a, b, aCpu, bCpu;
    QElapsedTimer timer;
    const auto time = [&timer](const std::function<void()> &job, std::vector<double> &wall,
                          std::vector<double> &cpu) {
        const double cpuStart = processCpuMs();
        timer.start();
        job();
        wall.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(processCpuMs() - cpuStart);
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            time(ours, a, aCpu);
            time(reference, b, bCpu);
        } else {
            time(reference, b, bCpu);
            time(ours, a, aCpu);
        }
    }
    return {median(a), median(b), median(aCpu), median(bCpu)};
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

// Returns false when a result differs from the reference's.
bool photoPreparation()
{
    bench::PhotoReference reference;
    const QByteArray upright = cameraLikeJpeg(4000, 3000);
    const QByteArray sideways = test::withOrientation(upright, 6);
    std::printf("Photo preparation of a 4000x3000 JPEG (%lld bytes), median of %d runs\n",
        (long long)upright.size(), runs);
    bool same = true;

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
        const Timing t = compare([&] { ours = QCoro::waitFor(preparePhoto(c.bytes)); },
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
                    "<= %.1f); processor time %.1f / %.1f ms, ratio %.2f\n",
            c.name, t.ours, t.reference, t.ours / t.reference, c.target, t.oursCpu, t.referenceCpu,
            t.oursCpu / t.referenceCpu);
        // meanAbsDiff is negative when the sizes differ.
        const double fullDiff = test::meanAbsDiff(oursFull, theirsFull);
        const double thumbDiff = test::meanAbsDiff(oursThumb, theirsThumb);
        const bool agree = !oursFull.isNull() && !oursThumb.isNull() && fullDiff >= 0
            && fullDiff <= photoTolerance && thumbDiff >= 0 && thumbDiff <= photoTolerance;
        std::printf("  %-14s sizes %dx%d + %dx%d (reference %dx%d + %dx%d), mean difference "
                    "%.2f / %.2f (tolerance %.1f): %s\n",
            "", oursFull.width(), oursFull.height(), oursThumb.width(), oursThumb.height(),
            theirsFull.width(), theirsFull.height(), theirsThumb.width(), theirsThumb.height(),
            fullDiff, thumbDiff, photoTolerance, agree ? "same" : "DIFFERENT");
        same = same && agree;
    }

    // For scale: the same two jobs with full-size decoding.
    const Timing plain = compare(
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
        "", plain.ours, plain.reference, plain.ours / plain.reference);
    return same;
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

// One GET of `pathAndQuery`, read to its end and not parsed.
QCoro::Task<QByteArray> download(
    QNetworkAccessManager &network, QUrl base, QString key, QString token, QString pathAndQuery)
{
    QUrl url = base;
    const qsizetype mark = pathAndQuery.indexOf(QLatin1Char('?'));
    url.setPath(pathAndQuery.left(mark));
    url.setQuery(pathAndQuery.mid(mark + 1));
    QNetworkRequest request(url);
    request.setRawHeader("apikey", key.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Accept-Profile", "public");
    QNetworkReply *reply = network.get(request);
    co_await reply;
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    co_return body;
}

constexpr int cap = 1000;

// The reference: the like rows of `ids`, in two halves (each address well under 8 KB), each
// read in pages of the cap's size until a short page, unparsed. Returns the rows' bytes.
qint64 downloadLikesOf(SupabaseClient &client, const QString &token, const QStringList &ids)
{
    qint64 bytes = 0;
    const qsizetype half = ids.size() / 2;
    for (const QStringList &group : {ids.mid(0, half), ids.mid(half)}) {
        const QString query = QStringLiteral("/rest/v1/post_likes?select=post_id,user_id"
                                             "&post_id=in.(%1)&order=post_id,user_id")
                                  .arg(group.join(QLatin1Char(',')));
        for (qint64 offset = 0;; offset += cap) {
            const QByteArray page
                = test::await(download(client.network(), client.baseUrl(), client.publishableKey(),
                    token, query + QStringLiteral("&offset=%1&limit=%2").arg(offset).arg(cap)));
            bytes += page.size();
            // One row is {"post_id":…,"user_id":…}: a page of the cap's size holds that many.
            if (page.count("\"post_id\"") < cap)
                break;
        }
    }
    return bytes;
}

QString postId(int i)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// Returns false when the counts are not the ones seeded, or seeding fails.
bool likeCounting()
{
    constexpr int posts = 1000;
    constexpr int likers = 100;
    constexpr int shown = 300;
    test::TestServer server; // the hosted default: at most 1000 rows per answer
    if (!server.isRunning()) {
        std::printf("like counting: no server (%s)\n", qPrintable(server.errorText()));
        return false;
    }
    // One author with 1000 posts; 100 users who like every one of them.
    const QJsonObject author = server.signIn(QStringLiteral("author@example.com"));
    const QString authorId = author.value("user").toObject().value("id").toString();
    QJsonArray postRows;
    for (int i = 0; i < posts; ++i) {
        QJsonObject row;
        row.insert(QStringLiteral("id"), postId(i));
        row.insert(QStringLiteral("user_id"), authorId);
        row.insert(QStringLiteral("image_url"), QStringLiteral("http://example.invalid/%1").arg(i));
        postRows.append(row);
    }
    if (!insert(
            server, author.value("access_token").toString(), QStringLiteral("posts"), postRows)) {
        std::printf("like counting: seeding posts failed\n");
        return false;
    }
    for (int u = 0; u < likers; ++u) {
        const QJsonObject liker = server.signIn(QStringLiteral("liker%1@example.com").arg(u));
        const QString likerId = liker.value("user").toObject().value("id").toString();
        QJsonArray likeRows;
        for (int i = 0; i < posts; ++i) {
            QJsonObject row;
            row.insert(QStringLiteral("post_id"), postId(i));
            row.insert(QStringLiteral("user_id"), likerId);
            likeRows.append(row);
        }
        if (!insert(server, liker.value("access_token").toString(), QStringLiteral("post_likes"),
                likeRows)) {
            std::printf("like counting: seeding likes failed\n");
            return false;
        }
    }

    QTemporaryDir store;
    auto client = test::makeClient(server.baseUrl(), server.publishableKey(), store.path());
    server.advanceClock(61); // one code a minute per address
    test::signInClient(*client, server, QStringLiteral("liker7@example.com"));
    const QString token = client->auth().currentSession()->accessToken;
    const QString me = client->auth().currentUser()->id;
    FeedRepo repo(*client);
    // The screen shows 300 posts from the middle of the table.
    QStringList shownIds;
    for (int i = 0; i < shown; ++i)
        shownIds << postId(350 + i);

    LikeData likes;
    qint64 referenceBytes = 0;
    const Timing fetch = compare([&] { likes = test::await(repo.fetchLikes(shownIds)); },
        [&] { referenceBytes = downloadLikesOf(*client, token, shownIds); });
    qint64 counted = 0;
    for (int count : likes.counts())
        counted += count;
    std::printf("Like counts of the %d shown posts among %d like rows, at most %d rows per "
                "answer, median of %d runs\n",
        shown, posts * likers, cap, runs);
    std::printf("  fetchLikes %7.1f ms  download of just their %lld like rows (%lld bytes) %7.1f "
                "ms  ratio %.2f (target <= 2.0)\n",
        fetch.ours, (long long)counted, (long long)referenceBytes, fetch.reference,
        fetch.ours / fetch.reference);

    // The old read: the whole table in one request. Under the cap it counts what one answer
    // holds; its cost is measured without a cap, where it is complete.
    const QString wholeTable = QStringLiteral("/rest/v1/post_likes?select=post_id%2Cuser_id");
    const LikeData cut = countLikeRows(test::await(download(client->network(), client->baseUrl(),
                                           client->publishableKey(), token, wholeTable)),
        me);
    qint64 cutRows = 0;
    for (int count : cut.counts())
        cutRows += count;

    server::ServerOptions uncapped;
    uncapped.maxRows = 0;
    if (!server.restart(uncapped)) {
        std::printf(
            "like counting: no server without a cap (%s)\n", qPrintable(server.errorText()));
        return false;
    }
    QNetworkAccessManager network;
    QByteArray body;
    LikeData whole;
    const Timing old = compare(
        [&] {
            body = test::await(
                download(network, server.baseUrl(), server.publishableKey(), token, wholeTable));
            whole = countLikeRows(body, me);
        },
        [&] {
            test::await(
                download(network, server.baseUrl(), server.publishableKey(), token, wholeTable));
        });
    std::printf("  the old whole-table read: %7.1f ms for all %lld rows (%lld bytes) without a "
                "cap, %.1f ms of it the download; under the cap it counted %lld rows\n",
        old.ours, (long long)(qint64(posts) * likers), (long long)body.size(), old.reference,
        (long long)cutRows);

    // Where the old read's time went: counting the body alone, against parsing it into a JSON
    // tree with QJsonDocument.
    const Timing counting
        = compare([&] { countLikeRows(body, me); }, [&] { QJsonDocument::fromJson(body); });
    std::printf(
        "  of which counting the body %6.1f ms (a QJsonDocument tree of it alone: %.1f ms)\n",
        counting.ours, counting.reference);

    // Every shown post has one like from each liker, the reader's among them, and no other
    // post is counted; the old read, complete without a cap, saw every row.
    bool right = likes.counts().size() == shown && likes.likedByMe().size() == shown;
    for (const QString &id : shownIds)
        right = right && likes.count(id) == likers && likes.isLiked(id);
    qint64 wholeRows = 0;
    for (int count : whole.counts())
        wholeRows += count;
    right = right && wholeRows == qint64(posts) * likers;
    std::printf("  counts %s: %lld posts of %d likes each, %lld liked by the reader; the old read "
                "%lld rows (expected %d, %d, %d, %d)\n",
        right ? "as seeded" : "WRONG", (long long)likes.counts().size(), likers,
        (long long)likes.likedByMe().size(), (long long)wholeRows, shown, likers, shown,
        posts * likers);
    return right;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool all = arguments.size() < 2;
    bool right = true;
    if (all || arguments.contains(QStringLiteral("photo")))
        right = photoPreparation() && right;
    if (all || arguments.contains(QStringLiteral("likes")))
        right = likeCounting() && right;
    if (!right)
        std::printf("FAILED: a result differs from the reference (see above)\n");
    return right ? 0 : 1;
}
