#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace lykoro {

// One image preparation: the picked file as read, the largest width of the result and the JPEG
// quality (1 to 100) to encode it at.
struct ResizeJob {
    QByteArray bytes;
    int maxWidth = 0;
    int quality = 75;
};

// The two versions of a published photo.
struct PreparedPhoto {
    QByteArray full;
    QByteArray thumb;
};

inline constexpr int fullPhotoWidth = 1600;
inline constexpr int fullPhotoQuality = 78;
inline constexpr int thumbWidth = 480;
inline constexpr int thumbQuality = 70;

// How resizeEncode decodes. Auto lets a JPEG decode at a reduced size when the result is to be
// smaller anyway; Plain always decodes at full size and lets the reader turn the image upright.
// Both give an image of the same size; Plain exists to compare the two.
enum class DecodeRoute { Auto, Plain };

// Decodes job.bytes (the format is told by the content), turns the image upright by the
// orientation stored with it, scales it by nearest pixel to exactly job.maxWidth pixels wide
// when its upright width is greater (the height by the same factor, rounded to the nearest
// pixel, at least 1) and encodes it as JPEG at job.quality. Bytes that do not decode to an image
// come back unchanged. Throws lykoro::Error when a decoded image cannot be encoded.
// Safe to call on any thread.
QByteArray resizeEncode(const ResizeJob &job, DecodeRoute route = DecodeRoute::Auto);

// Runs resizeEncode for one job on the global thread pool and waits for it without blocking the
// calling thread. A failure of the job is thrown here as lykoro::Error.
QCoro::Task<QByteArray> resizeEncodeInBackground(ResizeJob job);

// The full photo (1600 wide at most, quality 78), then the thumbnail (480, quality 70), each as a
// background job of its own started from the same picked bytes; the second starts only when the
// first has finished.
QCoro::Task<PreparedPhoto> preparePhoto(QByteArray bytes);

} // namespace lykoro
