#include "exif_fixture.h"
#include "image_prep.h"
#include "photo_position.h"
#include "test_images.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

Q_DECLARE_METATYPE(std::optional<lykoro::PhotoPosition>)

namespace {

using Position = std::optional<PhotoPosition>;

// A PNG with a text chunk, the way editors keep notes (or a position) in one.
QByteArray pngWithText(const QString &key, const QString &text)
{
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "png");
    writer.setText(key, text);
    writer.write(gradientImage(640, 480));
    return out;
}

// `jpeg` with a comment segment right after its start marker.
QByteArray withComment(const QByteArray &jpeg, const QByteArray &comment)
{
    QByteArray segment("\xff\xfe", 2);
    const quint16 length = quint16(comment.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(comment);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

// Where a photo was taken, from its Exif data; and the published versions of a photo, which
// carry none of the picked file's metadata.
class TestPhotoPosition : public QObject {
    Q_OBJECT

private:
    QByteArray m_jpeg;

private Q_SLOTS:
    void initTestCase() { m_jpeg = gradientJpeg(64, 48); }

    void positions_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");

        const QByteArray jpeg = gradientJpeg(64, 48);
        const double stockholmLat = 59 + 19 / 60.0 + 45.48 / 3600;
        const double stockholmLon = 18 + 4 / 60.0 + 7.09 / 3600;
        GpsFields gps;
        QTest::newRow("north east, little-endian")
            << withGps(jpeg, gps) << true << stockholmLat << stockholmLon;
        gps.bigEndian = true;
        QTest::newRow("north east, big-endian")
            << withGps(jpeg, gps) << true << stockholmLat << stockholmLon;
        gps = {};
        gps.lat = {{33, 1, 52, 1, 0, 1}, 'S'};
        gps.lon = {{151, 1, 12, 1, 36, 1}, 'E'};
        QTest::newRow("south") << withGps(jpeg, gps) << true << -(33 + 52 / 60.0)
                               << (151 + 12 / 60.0 + 36 / 3600.0);
        gps = {};
        gps.lon = {{70, 1, 30, 1, 0, 1}, 'W'};
        QTest::newRow("west") << withGps(jpeg, gps) << true << stockholmLat << -70.5;
        gps = {};
        gps.lat = {{5932930, 100000, 0, 1, 0, 1}, 'N'};
        QTest::newRow("decimal degrees in one fraction")
            << withGps(jpeg, gps) << true << 59.3293 << stockholmLon;
        gps = {};
        gps.status = 'A';
        QTest::newRow("status: measurement active")
            << withGps(jpeg, gps) << true << stockholmLat << stockholmLon;

        const auto none = [&](const char *name, const QByteArray &bytes) {
            QTest::newRow(name) << bytes << false << 0.0 << 0.0;
        };
        none("no Exif", jpeg);
        gps = {};
        gps.status = 'V';
        none("status: measurement void", withGps(jpeg, gps));
        gps = {};
        gps.lat.parts[1] = 0;
        none("zero denominator", withGps(jpeg, gps));
        gps = {};
        gps.lat.ref = 'X';
        none("unknown reference", withGps(jpeg, gps));
        gps = {};
        gps.lon.ref = 0;
        none("empty reference", withGps(jpeg, gps));
        gps = {};
        gps.lat = {{91, 1, 0, 1, 0, 1}, 'N'};
        none("latitude out of range", withGps(jpeg, gps));
        gps = {};
        gps.lon = {{181, 1, 0, 1, 0, 1}, 'E'};
        none("longitude out of range", withGps(jpeg, gps));
        gps = {};
        gps.lat = {{0, 1, 0, 1, 0, 1}, 'N'};
        gps.lon = {{0, 1, 0, 1, 0, 1}, 'E'};
        none("zero position written for no fix", withGps(jpeg, gps));
        none("orientation only", withOrientation(jpeg, 6));
        none("empty", QByteArray());
        none("PNG", encodeImage(gradientImage(8, 8), "png"));
        none("text", QByteArray("GPS 59.3293 18.0686"));
        const QByteArray whole = withGps(jpeg);
        none("cut inside the GPS folder", whole.left(60));
        none("cut inside the coordinates", whole.left(12 + 92 + 10));
        QByteArray pointingAway = whole;
        // The GPS folder pointer (after "Exif\0\0", the header and the first entry's start)
        // aimed far past the end.
        pointingAway[2 + 4 + 6 + 8 + 2 + 8] = char(0xf0);
        pointingAway[2 + 4 + 6 + 8 + 2 + 9] = char(0xff);
        none("GPS folder past the end", pointingAway);
    }
    void positions()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, found);
        QFETCH(double, lat);
        QFETCH(double, lon);
        const Position position = photoPosition(bytes);
        QCOMPARE(position.has_value(), found);
        if (found) {
            QVERIFY2(qAbs(position->lat - lat) < 1e-9, qPrintable(QString::number(position->lat)));
            QVERIFY2(qAbs(position->lon - lon) < 1e-9, qPrintable(QString::number(position->lon)));
        }
    }

    // Damaged data never crashes and gives no made-up position: every cut of a photo with a
    // position, and many copies with bytes of its Exif segment changed at random.
    void damagedBytes()
    {
        const QByteArray whole = withGps(m_jpeg);
        const qsizetype exifEnd = 2 + 4 + gpsExifPayload({}).size();
        for (qsizetype cut = 0; cut < exifEnd; ++cut)
            QVERIFY2(!photoPosition(whole.left(cut)), qPrintable(QString::number(cut)));
        QRandomGenerator random(20240518);
        int found = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes = whole;
            const int changes = 1 + int(random.bounded(4));
            for (int i = 0; i < changes; ++i)
                bytes[2 + random.bounded(int(exifEnd - 2))] = char(random.bounded(256));
            const Position position = photoPosition(bytes);
            if (position) {
                ++found;
                QVERIFY(qAbs(position->lat) <= 90 && qAbs(position->lon) <= 180);
            }
        }
        // Most changes leave the position readable; the point is that none crashed.
        QVERIFY(found > 0);
    }

    // What publishing uploads: both prepared versions have no Exif segment and no comment, and
    // no position can be read from them, whatever the picked file carried.
    void preparedPhotoHasNoMetadata_data()
    {
        QTest::addColumn<QByteArray>("picked");
        QTest::addColumn<bool>("pickedHasPosition");
        const QByteArray large = gradientJpeg(2000, 1500);
        QTest::newRow("large JPEG with a position")
            << withGps(withComment(large, "Kamera: Hasselblad")) << true;
        QTest::newRow("small JPEG with a position, kept at its size")
            << withGps(withComment(m_jpeg, "anteckning")) << true;
        QTest::newRow("turned JPEG with a position")
            << withGps(withOrientation(gradientJpeg(1200, 900), 6)) << true;
        QTest::newRow("PNG with a text chunk")
            << pngWithText("GPSPosition", "59.3293 N, 18.0686 E") << false;
    }
    void preparedPhotoHasNoMetadata()
    {
        QFETCH(QByteArray, picked);
        QFETCH(bool, pickedHasPosition);
        QCOMPARE(photoPosition(picked).has_value(), pickedHasPosition);
        for (const auto &[width, quality] :
            {std::pair{fullPhotoWidth, fullPhotoQuality}, std::pair{thumbWidth, thumbQuality}}) {
            for (DecodeRoute route : {DecodeRoute::Auto, DecodeRoute::Plain}) {
                const QByteArray prepared = resizeEncode({picked, width, quality}, route);
                const QList<int> markers = jpegMarkers(prepared);
                QVERIFY2(!markers.isEmpty(), "not a JPEG");
                QVERIFY2(!markers.contains(0xe1), "an APP1 (Exif) segment");
                QVERIFY2(!markers.contains(0xfe), "a comment segment");
                QVERIFY(!prepared.contains("Exif"));
                QVERIFY(!prepared.contains("GPS"));
                QVERIFY(!photoPosition(prepared));
                QVERIFY(!decodeImage(prepared).isNull());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestPhotoPosition)
#include "tst_photo_position.moc"
