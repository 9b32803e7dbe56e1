#pragma once

#include "photo_position.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <optional>

namespace lykoro {

// A photo or video as chosen for a new discovery: the bytes that will be published, and for a
// photo its picture at preview size and the position its camera stored, if any.
struct PickedMedia {
    QByteArray bytes;
    QImage preview;
    std::optional<PhotoPosition> position;
};

// The photo decoded upright and only as large as needed to cover a square of `side` pixels
// (the reader decodes at that size where the format allows it; never larger than stored).
// A null image when the bytes do not decode or side is not positive. Safe on any thread.
QImage previewOf(const QByteArray &bytes, int side);

// The whole file at `path`, read on a worker thread, with the preview and position of a photo.
// A photo whose content no image reader recognises is refused. Failures are thrown as
// lykoro::Error, with a text that names the cause.
QCoro::Task<PickedMedia> readPhotoFile(QString path, int previewSide);
QCoro::Task<PickedMedia> readVideoFile(QString path);
// A picture (from the clipboard) encoded as PNG on a worker thread, with its preview.
QCoro::Task<PickedMedia> photoFromImage(QImage image, int previewSide);
// previewOf on a worker thread.
QCoro::Task<QImage> previewInBackground(QByteArray bytes, int side);

} // namespace lykoro
