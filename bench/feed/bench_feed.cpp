// Prints how the feed's heavy work compares with a reference measured in the same run:
//  1. preparing one 4000x3000 photo for publishing (both versions, as the repository runs them)
//     against libjpeg-turbo called directly for the same two results;
//  2. counting likes over 100 000 like rows against downloading the same body unparsed.

#include "image_prep.h"
#include "photo_reference.h"
#include "test_images.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <QCoro/QCoroTask>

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
std::pair<double, double> compare(const std::function<void()> &ours,
                                  const std::function<void()> &reference)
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
    for (const Case &c : {Case{"upright", upright, 0, 1.3}, Case{"orientation 6", sideways, 1, 1.5}}) {
        PreparedPhoto ours;
        QByteArray refFull, refThumb;
        const auto [oursMs, refMs] = compare(
            [&] { ours = QCoro::waitFor(preparePhoto(c.bytes)); },
            [&] {
                refFull = reference.prepare(c.bytes, fullPhotoWidth, fullPhotoQuality,
                                            c.quarterTurns);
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
                    theirsFull.width(), theirsFull.height(), theirsThumb.width(),
                    theirsThumb.height(), test::meanAbsDiff(oursFull, theirsFull),
                    test::meanAbsDiff(oursThumb, theirsThumb));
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    photoPreparation();
    return 0;
}
