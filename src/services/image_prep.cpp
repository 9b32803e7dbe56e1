#include "image_prep.h"

#include "error.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <vector>

namespace lykoro {

namespace {

// Below 50 Qt's JPEG reader uses libjpeg's fast integer transform and plain chroma upsampling;
// the difference is far below what the re-encoding at quality 78 or 70 keeps, and decoding is
// the largest part of the work.
constexpr int readerQuality = 25;

// The reduced sizes libjpeg decodes to directly, largest reduction first.
constexpr int reductions[] = {8, 4, 2};

// Buffers kept by each worker thread between jobs, for the reduced decoding and for the final
// picture: filling freshly allocated pages can cost more than decoding into them. A buffer
// larger than keptBufferBytes is let go after its job.
thread_local QImage decodeBuffer;
thread_local QImage resultBuffer;
constexpr qsizetype keptBufferBytes = qsizetype(64) << 20;

bool turnsSideways(QImageIOHandler::Transformations turn)
{
    return turn.testFlag(QImageIOHandler::TransformationRotate90);
}

// The upright picture of `target` pixels drawn from `decoded` by nearest pixel, in one pass,
// into this thread's result buffer. The stored orientation is undone the way the image reader
// applies it (mirror and flip, then a quarter turn clockwise). Each target pixel takes the
// decoded pixel under its centre.
QImage drawUpright(const QImage &stored, QImageIOHandler::Transformations turn, QSize target)
{
    if (turn == QImageIOHandler::TransformationNone && stored.size() == target)
        return stored;
    // JPEG decodes to RGB32, or to 8-bit grey for a grey photo (small: it is the reduced size).
    const QImage source = stored.format() == QImage::Format_RGB32
        ? stored
        : stored.convertToFormat(QImage::Format_RGB32);
    if (source.isNull())
        return {};
    if (resultBuffer.size() != target || resultBuffer.format() != QImage::Format_RGB32)
        resultBuffer = QImage(target, QImage::Format_RGB32);
    if (resultBuffer.isNull())
        return {};

    const bool sideways = turnsSideways(turn);
    const bool mirror = turn.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = turn.testFlag(QImageIOHandler::TransformationFlip);
    const int sw = source.width();
    const int sh = source.height();
    const int uw = sideways ? sh : sw; // the decoded picture, upright
    const int uh = sideways ? sw : sh;
    const int tw = target.width();
    const int th = target.height();
    const auto centre = [](int i, int from, int to) {
        return int((qint64(2 * i + 1) * from) / (2 * qint64(to)));
    };
    // Stored column and row of an upright pixel.
    const auto storedX = [&](int ux, int uy) {
        const int mx = sideways ? uy : ux;
        return mirror ? sw - 1 - mx : mx;
    };
    const auto storedY = [&](int ux, int uy) {
        const int my = sideways ? uw - 1 - ux : uy;
        return flip ? sh - 1 - my : my;
    };

    const auto *pixels = reinterpret_cast<const QRgb *>(source.constBits());
    const qsizetype stride = source.bytesPerLine() / qsizetype(sizeof(QRgb));
    std::vector<int> byColumn(size_t(tw), 0);
    if (!sideways) {
        // A target row reads one stored row: the columns are looked up once.
        for (int x = 0; x < tw; ++x)
            byColumn[size_t(x)] = storedX(centre(x, uw, tw), 0);
        for (int y = 0; y < th; ++y) {
            const QRgb *row = pixels + stride * storedY(0, centre(y, uh, th));
            auto *line = reinterpret_cast<QRgb *>(resultBuffer.scanLine(y));
            for (int x = 0; x < tw; ++x)
                line[x] = row[byColumn[size_t(x)]];
        }
        return resultBuffer;
    }
    // Sideways, a target row reads one stored column. Bands of rows are filled together so that
    // neighbouring stored pixels are read while they are in the cache.
    for (int x = 0; x < tw; ++x)
        byColumn[size_t(x)] = storedY(centre(x, uw, tw), 0);
    constexpr int band = 16;
    int columnOf[band];
    QRgb *lines[band];
    for (int y0 = 0; y0 < th; y0 += band) {
        const int rows = qMin(band, th - y0);
        for (int i = 0; i < rows; ++i) {
            columnOf[i] = storedX(0, centre(y0 + i, uh, th));
            lines[i] = reinterpret_cast<QRgb *>(resultBuffer.scanLine(y0 + i));
        }
        for (int x = 0; x < tw; ++x) {
            const QRgb *row = pixels + stride * byColumn[size_t(x)];
            for (int i = 0; i < rows; ++i)
                lines[i][x] = row[columnOf[i]];
        }
    }
    return resultBuffer;
}

// The size of the result for an upright image of `upright` pixels.
QSize targetSize(QSize upright, int maxWidth)
{
    if (upright.width() <= maxWidth)
        return upright;
    const double height = double(upright.height()) * maxWidth / upright.width();
    return QSize(maxWidth, qMax(1, qRound(height)));
}

QImage scaledTo(const QImage &image, QSize size)
{
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "jpeg");
    writer.setQuality(quality);
    // Written from a bare view of the pixels: the writer would copy the image's text entries
    // (comments of the picked file, text chunks of a PNG, which may hold a position) into the
    // published file as comments. A published photo carries its pixels only.
    QImage bare(
        image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    if (!image.colorTable().isEmpty())
        bare.setColorTable(image.colorTable());
    if (!writer.write(bare))
        throw Error(QStringLiteral("Bilden kunde inte kodas: ") + writer.errorString());
    return out;
}

// Full-size decoding, turned upright by the reader itself.
std::optional<QImage> readPlain(QImageReader &reader)
{
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

// JPEG only: decodes at the largest of libjpeg's reductions that keeps the upright width at
// least `maxWidth`, then draws the final picture from the small decoded one by nearest pixel,
// scaling and turning it upright in the same pass. The final size is computed from the original
// size, so it equals the size of the plain route. Returns nothing when the data does not decode.
std::optional<QImage> readReduced(QImageReader &reader, QSize stored, int maxWidth)
{
    const QImageIOHandler::Transformations turn = reader.transformation();
    const bool sideways = turnsSideways(turn);
    const QSize upright = sideways ? stored.transposed() : stored;
    const QSize target = targetSize(upright, maxWidth);

    int reduction = 1;
    for (int r : reductions) {
        if (upright.width() / r >= maxWidth) {
            reduction = r;
            break;
        }
    }
    const QSize decoded(stored.width() / reduction, stored.height() / reduction);
    if (reduction > 1 && !decoded.isEmpty())
        reader.setScaledSize(decoded);

    reader.setAutoTransform(false);
    if (!reader.read(&decodeBuffer) || decodeBuffer.isNull())
        return std::nullopt;

    QImage picture = drawUpright(decodeBuffer, turn, target);
    if (decodeBuffer.sizeInBytes() > keptBufferBytes)
        decodeBuffer = QImage();
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

struct JobOutcome {
    QByteArray bytes;
    QString failure;
    bool failed = false;
};

} // namespace

QByteArray resizeEncode(const ResizeJob &job, DecodeRoute route)
{
    QBuffer source;
    source.setData(job.bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setQuality(readerQuality);
    if (!reader.canRead())
        return job.bytes;

    const QSize stored = reader.size();
    const bool reducible = route == DecodeRoute::Auto && reader.format() == "jpeg"
        && stored.isValid() && !stored.isEmpty() && job.maxWidth > 0;

    std::optional<QImage> image
        = reducible ? readReduced(reader, stored, job.maxWidth) : readPlain(reader);
    if (!image)
        return job.bytes;

    if (!reducible)
        image = scaledTo(*image, targetSize(image->size(), job.maxWidth));
    QByteArray encoded = encodeJpeg(*image, job.quality);
    image.reset();
    if (resultBuffer.sizeInBytes() > keptBufferBytes)
        resultBuffer = QImage();
    return encoded;
}

QCoro::Task<QByteArray> resizeEncodeInBackground(ResizeJob job)
{
    // The worker reports a failure as a value; it is thrown here, on the waiting thread.
    QFuture<JobOutcome> running = QtConcurrent::run([job = std::move(job)]() {
        JobOutcome outcome;
        try {
            outcome.bytes = resizeEncode(job);
        } catch (const Error &error) {
            outcome.failed = true;
            outcome.failure = error.text();
        } catch (const std::exception &error) {
            outcome.failed = true;
            outcome.failure = QStringLiteral("Bilden kunde inte förberedas: ")
                + QString::fromLocal8Bit(error.what());
        }
        return outcome;
    });
    JobOutcome outcome = co_await running;
    if (outcome.failed)
        throw Error(outcome.failure);
    co_return std::move(outcome.bytes);
}

QCoro::Task<PreparedPhoto> preparePhoto(QByteArray bytes)
{
    // Each job is built as a named value first: a temporary inside a co_await expression is
    // destroyed twice by the g++ 12 coroutine code.
    const ResizeJob fullJob{bytes, fullPhotoWidth, fullPhotoQuality};
    const ResizeJob thumbJob{bytes, thumbWidth, thumbQuality};
    PreparedPhoto photo;
    photo.full = co_await resizeEncodeInBackground(fullJob);
    photo.thumb = co_await resizeEncodeInBackground(thumbJob);
    co_return photo;
}

} // namespace lykoro
