/*
 * Checks resizeEncode and preparePhoto against pictures generated on the spot. The test_images
 * helpers build gradient JPEGs and PNGs, optionally with an Exif orientation, and decode the
 * output without applying any orientation, so each check sees the pixels exactly as stored.
 * Several tests run resizeEncode once per DecodeRoute, Auto and Plain, and expect the same answer
 * from both. Sizes are checked against the upright width limit, corners against the gradient,
 * quantisation tables against the quality asked for, and undecodable input must come back byte for
 * byte. The preparePhoto tests wait on the coroutine with QCoro::waitFor.
 */
#include "image_prep.h"
#include "test_images.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace lykoro;
using namespace lykoro::test;

Q_DECLARE_METATYPE(lykoro::DecodeRoute)

namespace {

// Every source is made once per run: the large ones take a moment to encode.
QByteArray source(const QString &kind, int width, int height, int orientation)
{
    // Shared by every row and test of the run. Entries are never removed, so each distinct source
    // stays in memory until the process exits.
    static QHash<QString, QByteArray> made;
    // The key looks like "jpeg 4000x3000 6". Orientation is part of it because the same gradient
    // with and without Exif gives different bytes.
    const QString key
        = QStringLiteral("%1 %2x%3 %4").arg(kind).arg(width).arg(height).arg(orientation);
    auto found = made.constFind(key);
    if (found != made.constEnd())
        return *found;
    // Any kind other than "png" yields a JPEG at the helpers' default quality of 90.
    QByteArray bytes = kind == QLatin1String("png")
        ? encodeImage(gradientImage(width, height), "png")
        : gradientJpeg(width, height);
    // Orientation 0 adds no Exif segment at all. Orientation 1 still adds one that states the
    // normal orientation, which is what the "orientation normal" row exercises.
    if (orientation > 0)
        bytes = withOrientation(bytes, orientation);
    made.insert(key, bytes);
    return bytes;
}

// Average colour of a small square at a corner of an image (0 top-left, 1 top-right,
// 2 bottom-left, 3 bottom-right).
QColor cornerColour(const QImage &image, int corner)
{
    const int side = 8;
    // Odd corners (1, 3) lie on the right and corners 2 and 3 at the bottom. For example, corner 3
    // of a 480x360 image starts at (472, 352). The image must be at least 8 pixels in each
    // direction.
    const int x0 = (corner % 2) ? image.width() - side : 0;
    const int y0 = (corner / 2) ? image.height() - side : 0;
    int r = 0, g = 0, b = 0;
    for (int y = y0; y < y0 + side; ++y) {
        for (int x = x0; x < x0 + side; ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    }
    // Integer division truncates the mean of the 64 pixels.
    const int n = side * side;
    return QColor(r / n, g / n, b / n);
}

bool near(int value, int expected)
{
    // A tolerance of 12 levels out of 255 absorbs JPEG loss and rescaling. It still tells opposite
    // ends of the gradient apart, since those differ by 255.
    return std::abs(value - expected) <= 12;
}

} // namespace

class TestImagePrep : public QObject {
    Q_OBJECT

private slots:
    void resultSize_data();
    void resultSize();
    void uprightFirst_data();
    void uprightFirst();
    void reducedDecodingMatchesFullDecoding_data();
    void reducedDecodingMatchesFullDecoding();
    void encodesAtTheGivenQuality_data();
    void encodesAtTheGivenQuality();
    void undecodableBytesComeBackUnchanged_data();
    void undecodableBytesComeBackUnchanged();
    void damagedJpegNeverCrashes_data();
    void damagedJpegNeverCrashes();
    void preparePhotoGivesBothVersions();
    void preparePhotoKeepsTheEventLoopRunning();
    void preparePhotoPassesUndecodableBytesOn();
};

void TestImagePrep::resultSize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<QSize>("expected");

    struct Row {
        const char *name;
        const char *kind;
        int width, height, orientation, maxWidth;
        QSize expected;
    };
    // Expected sizes scale the upright width down to maxWidth and round the height. 1000x333 at
    // 480 gives 159.84, so 160. 1601x1200 at 1600 gives 1199.25, so 1199. 4000x1 at 480 gives
    // 0.12, yet one row is kept. With orientation 6 or 8 the upright picture is 3000x4000, so a
    // width of 1600 gives 2133.33, so 2133. A turned 2000x1500 is only 1500 wide upright, so it
    // keeps 1500x2000.
    const Row rows[] = {
        {"landscape full", "jpeg", 4000, 3000, 0, 1600, {1600, 1200}},
        {"landscape thumb", "jpeg", 4000, 3000, 0, 480, {480, 360}},
        {"portrait full keeps its size", "jpeg", 1200, 1600, 0, 1600, {1200, 1600}},
        {"portrait thumb", "jpeg", 1200, 1600, 0, 480, {480, 640}},
        {"exactly the width is not scaled", "jpeg", 1600, 1200, 0, 1600, {1600, 1200}},
        {"one pixel wider is scaled", "jpeg", 1601, 1200, 0, 1600, {1600, 1199}},
        {"odd size, full", "jpeg", 4001, 3001, 0, 1600, {1600, 1200}},
        {"odd size, thumb", "jpeg", 4001, 3001, 0, 480, {480, 360}},
        {"height rounds to nearest", "jpeg", 1000, 333, 0, 480, {480, 160}},
        {"height rounds half up", "jpeg", 1000, 375, 0, 480, {480, 180}},
        {"very flat keeps one row", "jpeg", 4000, 1, 0, 480, {480, 1}},
        {"tall narrow keeps its size", "jpeg", 100, 5000, 0, 480, {100, 5000}},
        {"small is never enlarged", "jpeg", 300, 200, 0, 480, {300, 200}},
        {"sideways full", "jpeg", 4000, 3000, 6, 1600, {1600, 2133}},
        {"sideways thumb", "jpeg", 4000, 3000, 6, 480, {480, 640}},
        {"sideways, upright width decides", "jpeg", 2000, 1500, 6, 1600, {1500, 2000}},
        {"turned the other way", "jpeg", 2000, 1500, 8, 480, {480, 640}},
        {"upside down", "jpeg", 4000, 3000, 3, 1600, {1600, 1200}},
        {"orientation normal", "jpeg", 4000, 3000, 1, 480, {480, 360}},
        {"png full", "png", 4000, 3000, 0, 1600, {1600, 1200}},
        {"png thumb", "png", 4000, 3000, 0, 480, {480, 360}},
        {"png portrait full", "png", 1200, 1600, 0, 1600, {1200, 1600}},
    };
    for (const Row &row : rows) {
        QTest::newRow(row.name) << QString::fromLatin1(row.kind) << row.width << row.height
                                << row.orientation << row.maxWidth << row.expected;
    }
}

void TestImagePrep::resultSize()
{
    QFETCH(QString, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, orientation);
    QFETCH(int, maxWidth);
    QFETCH(QSize, expected);

    const QByteArray bytes = source(kind, width, height, orientation);
    // Both routes must produce the same size from the same bytes.
    for (DecodeRoute route : {DecodeRoute::Auto, DecodeRoute::Plain}) {
        const QByteArray out = resizeEncode({bytes, maxWidth, 78}, route);
        // The output is JPEG whatever the input, PNG included.
        QCOMPARE(formatOf(out), QByteArray("jpeg"));
        // Even rows whose size does not change must come out re-encoded rather than as the input
        // bytes.
        QVERIFY(out != bytes);
        const QImage image = decodeImage(out);
        QCOMPARE(image.size(), expected);
    }
}

void TestImagePrep::uprightFirst_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("maxWidth");
    // The stored picture is 1200 x 900: red grows to the right, green downwards. Upright, its
    // top-left corner shows what was stored in this corner.
    QTest::addColumn<int>("storedCorner");
    QTest::addColumn<bool>("sideways");

    // Each orientation from 1 to 8 is tried at 1600, which leaves the 1200- or 900-wide upright
    // picture unscaled, and at 480, which scales it.
    for (int maxWidth : {1600, 480}) {
        QTest::addRow("1 normal %d", maxWidth) << 1 << maxWidth << 0 << false;
        QTest::addRow("2 mirrored %d", maxWidth) << 2 << maxWidth << 1 << false;
        QTest::addRow("3 upside down %d", maxWidth) << 3 << maxWidth << 3 << false;
        QTest::addRow("4 flipped %d", maxWidth) << 4 << maxWidth << 2 << false;
        QTest::addRow("5 transposed %d", maxWidth) << 5 << maxWidth << 0 << true;
        // Orientation 6 turns the stored picture a quarter right, so its stored bottom-left corner
        // ends up top-left.
        QTest::addRow("6 turned right %d", maxWidth) << 6 << maxWidth << 2 << true;
        QTest::addRow("7 transversed %d", maxWidth) << 7 << maxWidth << 3 << true;
        QTest::addRow("8 turned left %d", maxWidth) << 8 << maxWidth << 1 << true;
    }
}

void TestImagePrep::uprightFirst()
{
    QFETCH(int, orientation);
    QFETCH(int, maxWidth);
    QFETCH(int, storedCorner);
    QFETCH(bool, sideways);

    const QByteArray bytes = source(QStringLiteral("jpeg"), 1200, 900, orientation);
    const QImage stored = gradientImage(1200, 900);
    // The expected colour comes from the gradient before any encoding. near() has to cover the
    // loss of two JPEG encodings.
    const QColor expected = cornerColour(stored, storedCorner);

    for (DecodeRoute route : {DecodeRoute::Auto, DecodeRoute::Plain}) {
        const QImage image = decodeImage(resizeEncode({bytes, maxWidth, 90}, route));
        // This follows the same rule as resultSize. For example, orientation 6 at 480 gives
        // upright 900x1200, scaled to 480 x round(1200*480/900) = 640.
        const QSize upright = sideways ? QSize(900, 1200) : QSize(1200, 900);
        const QSize size = upright.width() > maxWidth
            ? QSize(maxWidth, qRound(upright.height() * double(maxWidth) / upright.width()))
            : upright;
        QCOMPARE(image.size(), size);
        const QColor topLeft = cornerColour(image, 0);
        // Only red and green are compared. Blue is their mean in the gradient, so it says nothing
        // more about the orientation.
        QVERIFY2(near(topLeft.red(), expected.red()) && near(topLeft.green(), expected.green()),
            qPrintable(QStringLiteral("top-left %1,%2, expected %3,%4")
                           .arg(topLeft.red())
                           .arg(topLeft.green())
                           .arg(expected.red())
                           .arg(expected.green())));
    }
}

void TestImagePrep::reducedDecodingMatchesFullDecoding_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("maxWidth");

    // Row names match the largest of 1/2, 1/4 and 1/8 of the 4000-pixel width that is still at
    // least maxWidth: 2000 for 1600, 1000 for 960, 500 for 480.
    QTest::newRow("half") << 4000 << 3000 << 0 << 1600;
    QTest::newRow("eighth") << 4000 << 3000 << 0 << 480;
    QTest::newRow("quarter") << 4000 << 3000 << 0 << 960;
    QTest::newRow("odd size") << 4001 << 3001 << 0 << 1600;
    QTest::newRow("sideways half") << 4000 << 3000 << 6 << 1600;
    QTest::newRow("sideways eighth") << 4000 << 3000 << 6 << 480;
    QTest::newRow("upside down quarter") << 4000 << 3000 << 3 << 960;
}

void TestImagePrep::reducedDecodingMatchesFullDecoding()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, orientation);
    QFETCH(int, maxWidth);

    const QByteArray bytes = source(QStringLiteral("jpeg"), width, height, orientation);
    // Auto and Plain decode the same bytes. Their results must match in size and differ by under 2
    // levels per channel on average.
    const QImage reduced = decodeImage(resizeEncode({bytes, maxWidth, 90}, DecodeRoute::Auto));
    const QImage full = decodeImage(resizeEncode({bytes, maxWidth, 90}, DecodeRoute::Plain));
    QCOMPARE(reduced.size(), full.size());
    const double difference = meanAbsDiff(reduced, full);
    // The check difference >= 0 also rejects the -1 that meanAbsDiff returns for mismatched sizes.
    QVERIFY2(difference >= 0 && difference < 2.0, qPrintable(QString::number(difference)));
}

void TestImagePrep::encodesAtTheGivenQuality_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("quality");

    QTest::newRow("full photo") << 4000 << 1600 << 78;
    QTest::newRow("thumbnail") << 4000 << 480 << 70;
    QTest::newRow("not scaled, still re-encoded") << 1200 << 1600 << 78;
    QTest::newRow("low") << 1200 << 480 << 10;
    QTest::newRow("highest") << 1200 << 480 << 100;
}

void TestImagePrep::encodesAtTheGivenQuality()
{
    QFETCH(int, width);
    QFETCH(int, maxWidth);
    QFETCH(int, quality);

    // The source is stored at quality 90, so its tables differ from every expected one.
    const QByteArray bytes = source(QStringLiteral("jpeg"), width, width * 3 / 4, 0);
    // This guards the check below: if the source already held the expected table, the test would
    // pass without any re-encoding.
    QVERIFY(firstQuantTable(bytes) != expectedLumaTable(quality));
    const QByteArray out = resizeEncode({bytes, maxWidth, quality});
    QCOMPARE(firstQuantTable(out), expectedLumaTable(quality));
}

void TestImagePrep::undecodableBytesComeBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Pseudo-random bytes from a linear congruential generator seeded with 7, taking the top byte
    // of each state, so the noise is the same on every run.
    QByteArray noise(5000, Qt::Uninitialized);
    quint32 seed = 7;
    for (char &c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("not a picture at all");
    QTest::newRow("noise") << noise;
    QTest::newRow("jpeg start then noise") << QByteArray::fromHex("ffd8ffe0") + noise;
    QTest::newRow("png signature then noise") << QByteArray::fromHex("89504e470d0a1a0a") + noise;
    QTest::newRow("mp4 box") << QByteArray::fromHex("0000001c6674797069736f6d") + noise;
}

void TestImagePrep::undecodableBytesComeBackUnchanged()
{
    QFETCH(QByteArray, bytes);
    for (DecodeRoute route : {DecodeRoute::Auto, DecodeRoute::Plain}) {
        // Both width limits and both routes must hand the input back unchanged, the empty array
        // included.
        QCOMPARE(resizeEncode({bytes, 1600, 78}, route), bytes);
        QCOMPARE(resizeEncode({bytes, 480, 70}, route), bytes);
    }
}

void TestImagePrep::damagedJpegNeverCrashes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maxWidth");
    // The size of the prepared picture, or an invalid size when the bytes must come back as
    // given (nothing decodes).
    QTest::addColumn<QSize>("expected");
    // A corner of the result (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) that must
    // show the stored picture's corner `storedCorner`: the part read before the damage is kept
    // and turned upright. -1: no corner to check.
    QTest::addColumn<int>("corner");
    QTest::addColumn<int>("storedCorner");

    // Most rows derive from this 2000x1500 photo, so a width of 1600 gives 1600x1200 and 480 gives
    // 480x360.
    const QByteArray photo = source(QStringLiteral("jpeg"), 2000, 1500, 0);
    // Half the file still decodes the top rows, so the result's top-left must match the stored
    // top-left.
    QTest::newRow("cut in half, full")
        << photo.left(photo.size() / 2) << 1600 << QSize(1600, 1200) << 0 << 0;
    QTest::newRow("cut in half, thumb")
        << photo.left(photo.size() / 2) << 480 << QSize(480, 360) << 1 << 1;
    // The header is complete, the picture data missing: a picture of the right size comes out.
    QTest::newRow("cut near the start") << photo.left(700) << 480 << QSize(480, 360) << -1 << -1;
    // Unlike the 700-byte cut above, these 300 bytes of a 64x48 JPEG must produce no picture, so
    // the input comes back as given.
    QTest::newRow("header only") << gradientJpeg(64, 48).left(300) << 480 << QSize() << -1 << -1;
    // Only the two-byte end marker is dropped. The bottom-right corner must still show the stored
    // bottom-right, so all picture data is used.
    QTest::newRow("end marker missing") << photo.chopped(2) << 480 << QSize(480, 360) << 3 << 3;
    QByteArray scrambled = photo;
    // Writes 0xff into every 97th byte between a third and a half of the file. This row expects no
    // prepared picture, only the original bytes.
    for (qsizetype i = scrambled.size() / 3; i < scrambled.size() / 2; i += 97)
        scrambled[i] = char(0xff);
    QTest::newRow("scrambled middle") << scrambled << 1600 << QSize() << -1 << -1;
    // Turned a quarter right: the stored top rows, kept, end up on the right.
    const QByteArray sideways = source(QStringLiteral("jpeg"), 2000, 1500, 6);
    // Orientation 6 makes the upright picture 1500x2000, so 480 wide gives 480x640. A third of the
    // file keeps the stored top rows, and stored corner 0 is seen top-right.
    QTest::newRow("sideways cut") << sideways.left(sideways.size() / 3) << 480 << QSize(480, 640)
                                  << 1 << 0;
    QByteArray badExif = sideways;
    // Index 20 is the high byte of the entry count that withOrientation writes after SOI (2), APP1
    // marker (2), length (2), "Exif\0\0" (6) and the 8-byte TIFF header, so 1 entry becomes
    // 0x7f01. The expected size and corners stay those of orientation 6.
    badExif[2 + 2 + 2 + 10 + 4] = char(0x7f); // entry count of the directory
    QTest::newRow("damaged exif") << badExif << 480 << QSize(480, 640) << 0 << 2;
}

void TestImagePrep::damagedJpegNeverCrashes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxWidth);
    QFETCH(QSize, expected);
    QFETCH(int, corner);
    QFETCH(int, storedCorner);
    const QColor stored
        = storedCorner >= 0 ? cornerColour(gradientImage(2000, 1500), storedCorner) : QColor();
    for (DecodeRoute route : {DecodeRoute::Auto, DecodeRoute::Plain}) {
        const QByteArray out = resizeEncode({bytes, maxWidth, 70}, route);
        // An invalid expected size means nothing decoded, so the bytes must be returned as given.
        if (!expected.isValid()) {
            QCOMPARE(out, bytes);
            continue;
        }
        QCOMPARE(formatOf(out), QByteArray("jpeg"));
        const QImage image = decodeImage(out);
        QCOMPARE(image.size(), expected);
        if (corner < 0)
            continue;
        const QColor seen = cornerColour(image, corner);
        QVERIFY2(near(seen.red(), stored.red()) && near(seen.green(), stored.green()),
            qPrintable(QStringLiteral("corner %1: %2,%3, expected %4,%5")
                           .arg(corner)
                           .arg(seen.red())
                           .arg(seen.green())
                           .arg(stored.red())
                           .arg(stored.green())));
    }
}

void TestImagePrep::preparePhotoGivesBothVersions()
{
    const QByteArray bytes = source(QStringLiteral("jpeg"), 4000, 3000, 6);
    const PreparedPhoto photo = QCoro::waitFor(preparePhoto(bytes));
    // Orientation 6 makes the upright picture 3000x4000, so full is 1600x2133 and thumb is
    // 480x640.
    QCOMPARE(decodeImage(photo.full).size(), QSize(1600, 2133));
    QCOMPARE(decodeImage(photo.thumb).size(), QSize(480, 640));
    // Full and thumbnail are encoded at quality 78 and 70 respectively.
    QCOMPARE(firstQuantTable(photo.full), expectedLumaTable(78));
    QCOMPARE(firstQuantTable(photo.thumb), expectedLumaTable(70));
}

void TestImagePrep::preparePhotoKeepsTheEventLoopRunning()
{
    // While the jobs run elsewhere, the waiting thread goes on handling its events.
    const QByteArray bytes = source(QStringLiteral("jpeg"), 4000, 3000, 0);
    int ticks = 0;
    QTimer timer;
    // This 1 ms timer must fire at least twice while waitFor blocks on preparePhoto. That happens
    // only if events are handled during the wait.
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start();
    const PreparedPhoto photo = QCoro::waitFor(preparePhoto(bytes));
    timer.stop();
    QCOMPARE(decodeImage(photo.full).size(), QSize(1600, 1200));
    QVERIFY2(ticks >= 2, qPrintable(QString::number(ticks)));
}

void TestImagePrep::preparePhotoPassesUndecodableBytesOn()
{
    // The length is given explicitly because the data starts with a zero byte.
    const QByteArray bytes("\x00\x01 video data, not a photo", 26);
    const PreparedPhoto photo = QCoro::waitFor(preparePhoto(bytes));
    QCOMPARE(photo.full, bytes);
    QCOMPARE(photo.thumb, bytes);
}

QTEST_GUILESS_MAIN(TestImagePrep)
#include "test_image_prep.moc"
