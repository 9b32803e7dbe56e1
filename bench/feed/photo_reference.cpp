/*
 * Makes one prepared JPEG with libjpeg-turbo: the header gives the stored size, the picture is
 * decoded at a reduced scale, nearest pixels are picked into the target size while sideways photos
 * are turned upright, and the result is encoded. The decoder, encoder and buffers live in the
 * object and are reused by every prepare call, so the output buffer grows only when a larger bound
 * is needed.
 */
#include "photo_reference.h"

#include <cmath>
#include <cstdint>
#include <turbojpeg.h>

namespace lykoro::bench {

namespace {
constexpr int flags = TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE;
}

PhotoReference::PhotoReference()
    : m_decoder(tjInitDecompress())
    , m_encoder(tjInitCompress())
{
}

PhotoReference::~PhotoReference()
{
    tjFree(m_jpeg);
    tjDestroy(m_decoder);
    tjDestroy(m_encoder);
}

QByteArray PhotoReference::prepare(
    const QByteArray &jpeg, int maxWidth, int quality, int quarterTurns)
{
    const auto *data = reinterpret_cast<const unsigned char *>(jpeg.constData());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // An unreadable header returns the input bytes unchanged.
    if (tjDecompressHeader3(
            m_decoder, data, jpeg.size(), &width, &height, &subsampling, &colourspace)
        != 0)
        return jpeg;
    const bool sideways = quarterTurns % 2 == 1;
    const int uprightWidth = sideways ? height : width;
    const int uprightHeight = sideways ? width : height;

    // Picks the largest reduction that keeps at least maxWidth; e.g. upright width 4000 with
    // maxWidth 1080: 500 and 1000 are too narrow, 2000 is not, so 2.
    int reduction = 1;
    for (int r : {8, 4, 2}) {
        if (uprightWidth / r >= maxWidth) {
            reduction = r;
            break;
        }
    }
    const tjscalingfactor factor{1, reduction};
    const int dw = TJSCALED(width, factor);
    const int dh = TJSCALED(height, factor);
    m_decoded.resize(size_t(dw) * dh * 4);
    tjDecompress2(m_decoder, data, jpeg.size(), m_decoded.data(), dw, dw * 4, dh, TJPF_BGRX, flags);

    int tw = uprightWidth, th = uprightHeight;
    // A 3000-wide upright picture at maxWidth 1080 gets height lround(4000 * 1080 / 3000) = 1440.
    if (uprightWidth > maxWidth) {
        tw = maxWidth;
        th = std::max(1, int(std::lround(double(uprightHeight) * maxWidth / uprightWidth)));
    }
    // Upright decoded size; for a sideways photo the stored rows become columns.
    const int uw = sideways ? dh : dw;
    const int uh = sideways ? dw : dh;
    m_scaled.resize(size_t(tw) * th * 4);
    std::vector<int> columns(tw);
    for (int x = 0; x < tw; ++x)
        columns[x] = int((int64_t(2 * x + 1) * uw) / (2 * tw));
    const auto *source = reinterpret_cast<const uint32_t *>(m_decoded.data());
    auto *target = reinterpret_cast<uint32_t *>(m_scaled.data());
    for (int y = 0; y < th; ++y) {
        const int uy = int((int64_t(2 * y + 1) * uh) / (2 * th));
        uint32_t *line = target + size_t(y) * tw;
        if (!sideways) {
            const uint32_t *row = source + size_t(uy) * dw;
            for (int x = 0; x < tw; ++x)
                line[x] = row[columns[x]];
        } else {
            // Turned a quarter to the right: upright (ux, uy) is stored (uy, dh - 1 - ux).
            for (int x = 0; x < tw; ++x)
                line[x] = source[size_t(dh - 1 - columns[x]) * dw + uy];
        }
    }

    // tjBufSize is the worst case for this size, so encoding with TJFLAG_NOREALLOC always fits.
    const unsigned long needed = tjBufSize(tw, th, TJSAMP_420);
    if (needed > m_jpegCapacity) {
        tjFree(m_jpeg);
        m_jpeg = tjAlloc(int(needed));
        m_jpegCapacity = needed;
    }
    // Passed in as the capacity; the encoder sets it to the bytes written.
    unsigned long size = m_jpegCapacity;
    tjCompress2(m_encoder, m_scaled.data(), tw, tw * 4, th, TJPF_BGRX, &m_jpeg, &size, TJSAMP_420,
        quality, flags | TJFLAG_NOREALLOC);
    return QByteArray(reinterpret_cast<const char *>(m_jpeg), qsizetype(size));
}

} // namespace lykoro::bench
