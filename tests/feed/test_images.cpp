/*
 * Builds test fixtures and inspects results. It encodes gradient pictures through Qt's image
 * writer, splices an Exif orientation segment into a JPEG, decodes without applying orientation,
 * sniffs formats and measures pixel differences. It also reads the quantisation table a JPEG
 * carries, next to the one a libjpeg-based encoder writes for a quality. The functions are
 * independent, except that gradientJpeg builds on gradientImage and encodeImage.
 */
#include "test_images.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <cstdlib>

namespace lykoro::test {

QImage gradientImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Both channels run from 0 to 255 inclusive, and a 1-pixel side stays at 0 instead of
        // dividing by zero. For example, width 2000 at x = 1000 gives 255*1000/1999 = 127.
        const int green = height > 1 ? 255 * y / (height - 1) : 0;
        for (int x = 0; x < width; ++x) {
            const int red = width > 1 ? 255 * x / (width - 1) : 0;
            line[x] = qRgb(red, green, (red + green) / 2);
        }
    }
    return image;
}

QByteArray encodeImage(const QImage &image, const char *format, int quality)
{
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, format);
    if (qstrcmp(format, "jpeg") == 0)
        writer.setQuality(quality);
    writer.write(image);
    return out;
}

QByteArray gradientJpeg(int width, int height, int quality)
{
    return encodeImage(gradientImage(width, height), "jpeg", quality);
}

QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
    // TIFF header (big-endian), one directory with one entry: tag 0x0112, type SHORT, count 1.
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008"
                                          "0001"
                                          "011200030000000100000000"
                                          "00000000");
    // Offset 19 is the low byte of the SHORT value, which comes after the 8-byte header, the
    // 2-byte count and the 8 bytes of tag, type and count. Big-endian puts the value in the first
    // two bytes of its field.
    tiff[8 + 2 + 8 + 1] = char(orientation);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // The length counts its own two bytes: the payload is 6 + 26 = 32 bytes, so the length is 34.
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    // The segment goes right after the two-byte start marker, ahead of any existing APP0.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage decodeImage(const QByteArray &bytes)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Keeps the pixels as stored, so tests can see whether the code under test turned them upright
    // itself.
    reader.setAutoTransform(false);
    return reader.read();
}

QByteArray formatOf(const QByteArray &bytes)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&source);
}

double meanAbsDiff(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    // Averages over all three channels of every pixel.
    return sum / (3.0 * x.width() * x.height());
}

namespace {

// Gives, for zigzag position i, the natural-order index it fills.
constexpr int zigzag[64] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The luminance table of the JPEG standard (Annex K), natural order.
constexpr int standardLuma[64]
    = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69,
        56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81,
        104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

} // namespace

QList<int> firstQuantTable(const QByteArray &jpeg)
{
    const auto *data = reinterpret_cast<const uchar *>(jpeg.constData());
    // The walk starts after the start-of-image marker. Each segment is FF, a marker byte and a
    // two-byte length that counts itself.
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (data[pos] != 0xff)
            return {};
        const uchar marker = data[pos + 1];
        const int length = qFromBigEndian<quint16>(data + pos + 2);
        if (marker == 0xdb) {
            const qsizetype table = pos + 4;
            // Needs the precision/id byte plus 64 one-byte values. A 16-bit table (upper nibble
            // non-zero) gives an empty list, and the table id is not checked.
            if (table + 65 > jpeg.size() || (data[table] >> 4) != 0)
                return {};
            QList<int> values(64);
            for (int i = 0; i < 64; ++i)
                values[zigzag[i]] = data[table + 1 + i];
            return values;
        }
        // Entropy-coded data without segment lengths follows start of scan, so the walk stops
        // there.
        if (marker == 0xda)
            return {};
        pos += 2 + length;
    }
    return {};
}

QList<int> expectedLumaTable(int quality)
{
    quality = qBound(1, quality, 100);
    // For example, quality 78 gives scale 44, so the first entry 16 becomes (16*44+50)/100 = 7.
    // Quality 100 gives scale 0, and every entry clamps to 1.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    QList<int> values(64);
    for (int i = 0; i < 64; ++i)
        values[i] = qBound(1, (standardLuma[i] * scale + 50) / 100, 255);
    return values;
}

} // namespace lykoro::test
