/*
 * Renders demo pictures with QPainter and packs them either as JPEG photos or as a Motion JPEG AVI
 * video assembled by hand. paintScene draws a gradient sky, a glowing sun and two layers of hills,
 * with shapes and colours taken from `variant`. paintLabel then writes the label and the pixel
 * size over that scene. A photo paints the scene once and encodes a full JPEG plus a thumbnail,
 * while a video paints it once per frame with the sun moving. The AVI is built from little-endian
 * RIFF chunks: a header list, a movie list of frame chunks, and an index that points into that
 * list.
 */
#include "demo_media.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace lykoro::seed {

namespace {

// Pictures are scaled down only when they are wider than this, so a 1600 × 1200 photo gives a 480
// × 360 thumbnail.
constexpr int kThumbWidth = 480;
constexpr int kFullQuality = 78;
constexpr int kThumbQuality = 70;
// Twelve frames at six per second give a two-second video.
constexpr int kVideoFrames = 12;
constexpr int kVideoFps = 6;

// Encodes into a byte array in memory rather than a file, at the given JPEG quality on Qt's 0–100
// scale.
QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

void paintScene(QPainter &painter, const QSize &size, quint32 variant, double phase)
{
    const int w = size.width();
    const int h = size.height();
    // The hue steps by 47 degrees per variant, so neighbouring variants differ visibly: variant 3
    // gives a sky running from hue 141 through 181 to 221.
    const int hue = int(variant * 47 % 360);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 235));
    sky.setColorAt(0.6, QColor::fromHsv((hue + 40) % 360, 90, 200));
    sky.setColorAt(1, QColor::fromHsv((hue + 80) % 360, 160, 90));
    painter.fillRect(QRect(QPoint(0, 0), size), sky);

    // A sun (or moon) that moves with the phase in videos.
    const double radius = std::min(w, h) * (0.08 + (variant % 5) * 0.02);
    // The sun slides from 15% to 85% of the width as phase goes from 0 to 1, and sits at one of
    // three heights. Its radius is 8–16% of the shorter side, so variant 3 on 1280 × 853 gives
    // about 119 px, drawn with a glow twice that size that fades to transparent.
    const QPointF centre(w * (0.15 + 0.7 * phase), h * (0.2 + (variant % 3) * 0.07));
    QRadialGradient glow(centre, radius * 2);
    glow.setColorAt(0, QColor(255, 244, 200));
    glow.setColorAt(0.5, QColor(255, 220, 120, 160));
    glow.setColorAt(1, QColor(255, 220, 120, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius * 2, radius * 2);

    // Two layers of hills.
    for (int layer = 0; layer < 2; ++layer) {
        QPainterPath hills;
        // The back layer sits at 62% of the height and the front one at 74%; the front is drawn
        // second and darker, so it covers the back.
        const double base = h * (0.62 + 0.12 * layer);
        hills.moveTo(0, h);
        hills.lineTo(0, base);
        // Each layer reads its own bits of variant to get 3 to 6 bumps: bits 0–1 for the back
        // layer and bits 3–4 for the front.
        const int bumps = 3 + int((variant >> (layer * 3)) % 4);
        for (int b = 0; b < bumps; ++b) {
            const double x0 = w * b / double(bumps);
            const double x1 = w * (b + 1) / double(bumps);
            // Each crest rises 8–23% of the height above the base line, depending on variant, bump
            // and layer.
            const double peak = base - h * (0.08 + 0.05 * ((variant + b * 7 + layer) % 4));
            // Both control points sit at the crest height, at 30% and 70% of the bump's width, so
            // each bump is a symmetric hump that ends back on the base line.
            hills.cubicTo(x0 + (x1 - x0) * 0.3, peak, x0 + (x1 - x0) * 0.7, peak, x1, base);
        }
        hills.lineTo(w, h);
        hills.closeSubpath();
        painter.setBrush(QColor::fromHsv((hue + 120 + layer * 20) % 360, 140, 110 - layer * 40));
        painter.drawPath(hills);
    }
}

void paintLabel(QPainter &painter, const QSize &size, const QString &label)
{
    const int h = size.height();
    const int w = size.width();
    QFont font;
    // The text height is a ninth of the shorter side but never under 12 px, so 320 × 240 gives 26
    // px.
    font.setPixelSize(std::max(12, std::min(w, h) / 9));
    font.setBold(true);
    painter.setFont(font);
    const QString caption = label + QStringLiteral("\n%1 × %2").arg(w).arg(h);
    // Measures the centred two-line caption, then pads the box by half the font size sideways and
    // a quarter up and down (13 and 6 px at 26 px), so the dark backing reaches past the text.
    QRect box = painter.fontMetrics().boundingRect(QRect(0, 0, w, h), Qt::AlignCenter, caption);
    box.adjust(
        -font.pixelSize() / 2, -font.pixelSize() / 4, font.pixelSize() / 2, font.pixelSize() / 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 130));
    painter.drawRoundedRect(box, font.pixelSize() / 3.0, font.pixelSize() / 3.0);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter, caption);
}

// Little-endian, as RIFF requires: 0x10 becomes the bytes 10 00 00 00.
void appendU32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

void appendU16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

// A chunk: four-character code, little-endian size, data, a pad byte to an even length.
void appendChunk(QByteArray &out, const char *fourcc, const QByteArray &data)
{
    out.append(fourcc, 4);
    appendU32(out, quint32(data.size()));
    out.append(data);
    // The size field keeps the unpadded length, so a 5-byte chunk is written as 8 header bytes, 5
    // data bytes and one zero.
    if (data.size() % 2)
        out.append('\0');
}

// The data of a LIST starts with the list type, so the LIST size counts those four bytes as well.
QByteArray list(const char *type, const QByteArray &content)
{
    QByteArray data(type, 4);
    data.append(content);
    QByteArray out;
    appendChunk(out, "LIST", data);
    return out;
}

} // namespace

QImage drawDemoPicture(const QSize &size, const QString &label, quint32 variant)
{
    // RGB32 is opaque, and the sky fill covers every pixel, so the unset contents never show.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Photos fix the sun's phase between 0.2 and 0.8 using variant modulo 7: variant 5 gives 0.7,
    // which puts the sun at 64% of the width.
    paintScene(painter, size, variant, 0.2 + (variant % 7) / 10.0);
    paintLabel(painter, size, label);
    // Painting must end before the image is returned, because the painter is still bound to it.
    painter.end();
    return image;
}

DemoPhoto makeDemoPhoto(const QSize &size, const QString &label, quint32 variant)
{
    const QImage image = drawDemoPicture(size, label, variant);
    DemoPhoto photo;
    photo.full = encodeJpeg(image, kFullQuality);
    // Narrower pictures are encoded at their own size; a 720 × 1080 portrait gives a 480 × 720
    // thumbnail.
    const QImage thumb = image.width() > kThumbWidth
        ? image.scaledToWidth(kThumbWidth, Qt::SmoothTransformation)
        : image;
    photo.thumb = encodeJpeg(thumb, kThumbQuality);
    return photo;
}

QByteArray makeDemoVideo(const QSize &size, const QString &label, quint32 variant)
{
    QList<QByteArray> frames;
    quint32 largest = 0;
    for (int f = 0; f < kVideoFrames; ++f) {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Phase runs from 0 on the first frame to 1 on the twelfth, moving the sun across the sky.
        paintScene(painter, size, variant, f / double(kVideoFrames - 1));
        paintLabel(painter, size, label);
        painter.end();
        frames.append(encodeJpeg(image, 70));
        // The largest frame sets the suggested buffer size and the bytes-per-second bound in both
        // headers.
        largest = std::max(largest, quint32(frames.last().size()));
    }
    const quint32 w = quint32(size.width());
    const quint32 h = quint32(size.height());

    QByteArray avih;
    // 1000000 / 6 truncates to 166666 microseconds per frame.
    appendU32(avih, 1000000 / kVideoFps); // microseconds per frame
    appendU32(avih, largest * kVideoFps); // bytes per second at most
    appendU32(avih, 0); // padding granularity
    appendU32(avih, 0x10); // has an index
    appendU32(avih, quint32(frames.size()));
    appendU32(avih, 0); // initial frames
    appendU32(avih, 1); // streams
    appendU32(avih, largest); // suggested buffer size
    appendU32(avih, w);
    appendU32(avih, h);
    for (int i = 0; i < 4; ++i)
        appendU32(avih, 0);

    QByteArray strh("vidsMJPG", 8);
    appendU32(strh, 0); // flags
    appendU16(strh, 0); // priority
    appendU16(strh, 0); // language
    appendU32(strh, 0); // initial frames
    appendU32(strh, 1); // scale
    appendU32(strh, kVideoFps); // rate: frames per second = rate / scale
    appendU32(strh, 0); // start
    appendU32(strh, quint32(frames.size())); // length in frames
    appendU32(strh, largest);
    appendU32(strh, 0xffffffff); // quality: default
    appendU32(strh, 0); // sample size: varies
    appendU16(strh, 0);
    appendU16(strh, 0);
    // The last four 16-bit values form the frame rectangle: left, top, right, bottom.
    appendU16(strh, quint16(w));
    appendU16(strh, quint16(h));

    QByteArray strf; // BITMAPINFOHEADER
    appendU32(strf, 40);
    appendU32(strf, w);
    appendU32(strf, h);
    appendU16(strf, 1); // planes
    appendU16(strf, 24); // bits per pixel
    strf.append("MJPG", 4);
    // This is the size of an uncompressed 24-bit frame; 320 × 240 gives 230400.
    appendU32(strf, w * h * 3);
    for (int i = 0; i < 4; ++i)
        appendU32(strf, 0);

    // The nesting is: RIFF 'AVI ' holds LIST hdrl (avih, then LIST strl with strh and strf), then
    // LIST movi with one 00dc chunk per frame, then idx1.
    QByteArray strl;
    appendChunk(strl, "strh", strh);
    appendChunk(strl, "strf", strf);
    QByteArray hdrl;
    appendChunk(hdrl, "avih", avih);
    hdrl.append(list("strl", strl));

    QByteArray movi;
    QByteArray index;
    for (const QByteArray &frame : frames) {
        index.append("00dc", 4);
        appendU32(index, 0x10); // key frame
        // The offset is taken before the frame is appended, so it points at this frame's own
        // chunk. After a 5001-byte first frame at offset 4, the second frame sits at 4 + 8 + 5001
        // + 1 = 5014.
        appendU32(index, quint32(4 + movi.size())); // from the "movi" code
        appendU32(index, quint32(frame.size()));
        appendChunk(movi, "00dc", frame);
    }

    QByteArray riff("AVI ", 4);
    riff.append(list("hdrl", hdrl));
    riff.append(list("movi", movi));
    appendChunk(riff, "idx1", index);
    QByteArray file;
    appendChunk(file, "RIFF", riff);
    return file;
}

} // namespace lykoro::seed
