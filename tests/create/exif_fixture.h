#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>
#include <array>

// Photos with a GPS position in their Exif data, built byte by byte the way cameras write them:
// an APP1 segment right after the JPEG's start marker holding a TIFF structure whose first
// folder points to a GPS folder.
namespace lykoro::test {

// One coordinate as a camera stores it: degrees, minutes and seconds as three fractions.
struct Dms {
    std::array<quint32, 6> parts; // numerator, denominator for each of the three
    char ref = 'N';
};

struct GpsFields {
    Dms lat{{59, 1, 19, 1, 4548, 100}, 'N'}; // 59° 19' 45.48" = 59.3293
    Dms lon{{18, 1, 4, 1, 709, 100}, 'E'}; // 18° 4' 7.09" = 18.068636...
    bool bigEndian = false;
    char status = 0; // 'A' or 'V' adds a GPSStatus entry
};

class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian)
        : m_big(bigEndian)
    {
    }
    void u16(QByteArray &out, quint16 v) const
    {
        char b[2];
        if (m_big)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        out.append(b, 2);
    }
    void u32(QByteArray &out, quint32 v) const
    {
        char b[4];
        if (m_big)
            qToBigEndian(v, b);
        else
            qToLittleEndian(v, b);
        out.append(b, 4);
    }

private:
    bool m_big;
};

// The Exif segment's payload ("Exif\0\0" and the TIFF structure).
inline QByteArray gpsExifPayload(const GpsFields &gps)
{
    const TiffWriter w(gps.bigEndian);
    const bool withStatus = gps.status != 0;
    const quint16 gpsEntries = withStatus ? 6 : 5;
    const quint32 gpsIfd = 8 + 2 + 12 + 4;
    const quint32 data = gpsIfd + 2 + 12 * gpsEntries + 4;

    QByteArray tiff = gps.bigEndian ? QByteArray("MM\0\x2a", 4) : QByteArray("II\x2a\0", 4);
    w.u32(tiff, 8);
    // The first folder: only the pointer to the GPS folder.
    w.u16(tiff, 1);
    w.u16(tiff, 0x8825);
    w.u16(tiff, 4); // LONG
    w.u32(tiff, 1);
    w.u32(tiff, gpsIfd);
    w.u32(tiff, 0);
    // The GPS folder, entries in tag order.
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, const QByteArray &inlineValue,
                           quint32 offset) {
        w.u16(tiff, tag);
        w.u16(tiff, type);
        w.u32(tiff, count);
        if (inlineValue.isNull())
            w.u32(tiff, offset);
        else
            tiff.append(inlineValue.leftJustified(4, '\0', true));
    };
    w.u16(tiff, gpsEntries);
    entry(0x0000, 1, 4, QByteArray("\x02\x02\x00\x00", 4), 0); // version 2.2
    entry(0x0001, 2, 2, QByteArray(1, gps.lat.ref), 0);
    entry(0x0002, 5, 3, QByteArray(), data);
    entry(0x0003, 2, 2, QByteArray(1, gps.lon.ref), 0);
    entry(0x0004, 5, 3, QByteArray(), data + 24);
    if (withStatus)
        entry(0x0009, 2, 2, QByteArray(1, gps.status), 0);
    w.u32(tiff, 0);
    for (const Dms *dms : {&gps.lat, &gps.lon}) {
        for (quint32 part : dms->parts)
            w.u32(tiff, part);
    }
    return QByteArray("Exif\0\0", 6) + tiff;
}

// `jpeg` with `payload` as an APP1 segment right after its start marker.
inline QByteArray withApp1(const QByteArray &jpeg, const QByteArray &payload)
{
    QByteArray segment("\xff\xe1", 2);
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff));
    segment.append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline QByteArray withGps(const QByteArray &jpeg, const GpsFields &gps = {})
{
    return withApp1(jpeg, gpsExifPayload(gps));
}

// The markers of a JPEG's segments before its image data (0xe1 for APP1, 0xfe for a comment);
// empty when the bytes are no JPEG.
inline QList<int> jpegMarkers(const QByteArray &jpeg)
{
    QList<int> markers;
    if (!jpeg.startsWith("\xff\xd8"))
        return markers;
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xff) {
        const int marker = quint8(jpeg[at + 1]);
        markers << marker;
        if (marker == 0xda) // image data follows
            break;
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        at += 2 + length;
    }
    return markers;
}

} // namespace lykoro::test
