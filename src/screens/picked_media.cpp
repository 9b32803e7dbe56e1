#include "picked_media.h"

#include "error.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <new>

namespace lykoro {

namespace {

// What a worker hands back: the media, or the text of its failure (thrown on the waiting side).
struct Outcome {
    PickedMedia media;
    QString failure;
};

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (QFileInfo(path).isDir())
        throw Error(QStringLiteral("%1 är en mapp").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1 kunde inte öppnas (%2)").arg(name, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("%1 kunde inte läsas (%2)").arg(name, file.errorString()));
    if (bytes.isEmpty())
        throw Error(QStringLiteral("%1 är tom").arg(name));
    return bytes;
}

// Runs `work` on the global pool; its failure is rethrown here as lykoro::Error.
template <class Work> QCoro::Task<PickedMedia> onWorker(Work work)
{
    QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() {
        Outcome outcome;
        try {
            outcome.media = work();
        } catch (const Error &error) {
            outcome.failure = error.text();
        } catch (const std::bad_alloc &) {
            outcome.failure = QStringLiteral("filen är för stor för minnet");
        } catch (const std::exception &error) {
            outcome.failure = QString::fromLocal8Bit(error.what());
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (!outcome.failure.isEmpty())
        throw Error(outcome.failure);
    co_return std::move(outcome.media);
}

PickedMedia photoOf(QByteArray bytes, int previewSide)
{
    {
        QBuffer probe(&bytes);
        probe.open(QIODevice::ReadOnly);
        if (!QImageReader(&probe).canRead())
            throw Error(QStringLiteral("filen är ingen bild som kan visas"));
    }
    PickedMedia media;
    media.preview = previewOf(bytes, previewSide);
    media.position = photoPosition(bytes);
    media.bytes = std::move(bytes);
    return media;
}

} // namespace

QImage previewOf(const QByteArray &bytes, int side)
{
    if (side <= 0 || bytes.isEmpty())
        return {};
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    // The stored size is before the turn; a square does not care which side is which.
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        const double cover
            = std::max(double(side) / stored.width(), double(side) / stored.height());
        // The tolerance keeps a side that is exactly `side` from growing by a rounding error.
        const auto scaled
            = [cover](int length) { return std::max(1, int(std::ceil(length * cover - 1e-6))); };
        if (cover < 1)
            reader.setScaledSize(QSize(scaled(stored.width()), scaled(stored.height())));
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QCoro::Task<PickedMedia> readPhotoFile(QString path, int previewSide)
{
    return onWorker([path, previewSide] { return photoOf(readWhole(path), previewSide); });
}

QCoro::Task<PickedMedia> readVideoFile(QString path)
{
    return onWorker([path] {
        PickedMedia media;
        media.bytes = readWhole(path);
        return media;
    });
}

QCoro::Task<PickedMedia> photoFromImage(QImage image, int previewSide)
{
    return onWorker([image, previewSide] {
        if (image.isNull())
            throw Error(QStringLiteral("urklippet innehåller ingen bild"));
        QByteArray bytes;
        QBuffer sink(&bytes);
        sink.open(QIODevice::WriteOnly);
        QImageWriter writer(&sink, "png");
        if (!writer.write(image))
            throw Error(QStringLiteral("bilden kunde inte kodas (%1)").arg(writer.errorString()));
        return photoOf(std::move(bytes), previewSide);
    });
}

QCoro::Task<QImage> previewInBackground(QByteArray bytes, int side)
{
    QFuture<QImage> running
        = QtConcurrent::run([bytes = std::move(bytes), side] { return previewOf(bytes, side); });
    co_return co_await running;
}

} // namespace lykoro
