#include "card_test_backend.h"
#include "outside_network.h"
#include "outside_network_factory.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

// Pictures of posts come from the local server's storage through the QML engine's network
// manager, which keeps them in the shared disk cache for as long as the server's Cache-Control
// allows: a photo seen once is not downloaded again, also after a restart.
class TestImageCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void seenOnceIsNotDownloadedAgain_data();
    void seenOnceIsNotDownloadedAgain();

private:
    std::unique_ptr<CardTestBackend> m_backend;
};

namespace {
QByteArray png(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The size of the picture a QML Image shows for `url`, loaded by `engine` without the
// process-wide picture cache (so each load asks the network manager).
QSize shownSize(QQmlEngine &engine, const QUrl &url, const QString &folder)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { cache: false; source: \"" + url.toEncoded() + "\" }",
        QUrl::fromLocalFile(folder + QStringLiteral("/Image.qml")));
    std::unique_ptr<QObject> image(component.create());
    if (!image)
        return {};
    // Image.Ready is 1, Image.Error is 3.
    if (!QTest::qWaitFor([&] { return image->property("status").toInt() != 2; }, 10000))
        return {};
    if (image->property("status").toInt() != 1)
        return {};
    return image->property("sourceSize").toSize();
}
} // namespace

void TestImageCache::initTestCase()
{
    m_backend = std::make_unique<CardTestBackend>();
    QVERIFY2(m_backend->start(), qPrintable(m_backend->server().errorText()));
}

void TestImageCache::cleanupTestCase()
{
    m_backend->stop();
    m_backend.reset();
}

void TestImageCache::seenOnceIsNotDownloadedAgain_data()
{
    QTest::addColumn<QString>("cacheSeconds");
    QTest::addColumn<bool>("servedFromCache");
    // What the application uploads photos with.
    QTest::newRow("kept an hour") << QStringLiteral("3600") << true;
    QTest::newRow("to be checked each time") << QStringLiteral("0") << false;
}

void TestImageCache::seenOnceIsNotDownloadedAgain()
{
    QFETCH(QString, cacheSeconds);
    QFETCH(bool, servedFromCache);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cacheFolder = dir.filePath(QStringLiteral("outside"));

    StorageClient &storage = m_backend->services().get<SupabaseClient>().storage();
    const QString path
        = m_backend->userId() + QStringLiteral("/cache-") + cacheSeconds + QStringLiteral(".png");
    await(storage.upload(QStringLiteral("photos"), path, png(QSize(7, 5)),
        QStringLiteral("image/png"), cacheSeconds, true));
    const QUrl url = storage.publicUrl(QStringLiteral("photos"), path);

    {
        OutsideNetworkOptions options;
        options.cacheDirectory = cacheFolder;
        OutsideNetwork network(options);
        OutsideNetworkFactory factory(network);
        QQmlEngine engine;
        engine.setNetworkAccessManagerFactory(&factory);
        QCOMPARE(shownSize(engine, url, dir.path()), QSize(7, 5));
    }

    // The object changes on the server; only a new download would show it.
    await(storage.upload(QStringLiteral("photos"), path, png(QSize(9, 9)),
        QStringLiteral("image/png"), cacheSeconds, true));
    {
        QQmlEngine plain;
        QCOMPARE(shownSize(plain, url, dir.path()), QSize(9, 9));
    }

    // A new run of the application on the same cache folder.
    OutsideNetworkOptions options;
    options.cacheDirectory = cacheFolder;
    OutsideNetwork network(options);
    OutsideNetworkFactory factory(network);
    QQmlEngine engine;
    engine.setNetworkAccessManagerFactory(&factory);
    QCOMPARE(shownSize(engine, url, dir.path()), servedFromCache ? QSize(7, 5) : QSize(9, 9));
}

QTEST_MAIN(TestImageCache)
#include "tst_image_cache.moc"
