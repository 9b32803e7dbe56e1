#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// Small image fixtures made on the spot, and ways to look into the results.
namespace lykoro::test {

// A smooth picture whose red grows to the right and whose green grows downwards, so that every
// mirroring or quarter turn is visible in any corner.
QImage gradientImage(int width, int height);

// `image` encoded as "jpeg" or "png" (quality only for JPEG).
QByteArray encodeImage(const QImage &image, const char *format, int quality = 90);

// A JPEG of `width` x `height` pixels with the gradient above.
QByteArray gradientJpeg(int width, int height, int quality = 90);

// `jpeg` with an Exif segment right after its start marker that holds only the orientation tag
// (1 to 8), the way cameras store a photo taken sideways.
QByteArray withOrientation(const QByteArray &jpeg, int orientation);

// Decodes without applying any stored orientation; a null image when it does not decode.
QImage decodeImage(const QByteArray &bytes);

// The format the image reader finds in the bytes ("jpeg", "png", or empty).
QByteArray formatOf(const QByteArray &bytes);

// Mean absolute difference of the colour channels of two images of the same size (-1 when the
// sizes differ).
double meanAbsDiff(const QImage &a, const QImage &b);

// The first quantisation table of a JPEG in natural order (empty when there is none), and the
// table an encoder built on libjpeg writes for `quality`.
QList<int> firstQuantTable(const QByteArray &jpeg);
QList<int> expectedLumaTable(int quality);

} // namespace lykoro::test
