#include "outside_network.h"
#include "outside_network_factory.h"
#include "web_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Images shown by QML go through managers the engine makes on its loader thread.
class TestOutsideNetworkFactory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void imagesShareAgentAndCache_data();
    void imagesShareAgentAndCache();
};

namespace {
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

void TestOutsideNetworkFactory::imagesShareAgentAndCache_data()
{
    QTest::addColumn<HeaderList>("headers");
    QTest::addColumn<bool>("cachedForOthers");
    QTest::newRow("fresh for an hour") << HeaderList{{"Cache-Control", "max-age=3600"}} << true;
    QTest::newRow("not to be stored") << HeaderList{{"Cache-Control", "no-store"}} << false;
}

void TestOutsideNetworkFactory::imagesShareAgentAndCache()
{
    QFETCH(HeaderList, headers);
    QFETCH(bool, cachedForOthers);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WebFixture web;
    const QByteArray png = pngBytes(7, 5);
    web.handler = [&](const ReceivedRequest &) {
        HeaderList answerHeaders = headers;
        answerHeaders.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        return FixtureAnswer{200, answerHeaders, png};
    };

    OutsideNetworkOptions options;
    options.cacheDirectory = dir.path() + QStringLiteral("/outside");
    options.appVersion = QStringLiteral("3.2.1");
    OutsideNetwork network(options);
    OutsideNetworkFactory factory(network);

    const QUrl url = web.url("/photo.png");
    {
        QQmlEngine engine;
        engine.setNetworkAccessManagerFactory(&factory);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { source: \"" + url.toEncoded() + "\" }",
            QUrl::fromLocalFile(dir.filePath(QStringLiteral("Image.qml"))));
        std::unique_ptr<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(image->property("sourceSize").toSize(), QSize(7, 5));
    }
    QCOMPARE(web.received.size(), 1);
    QCOMPARE(web.received.first().headers.value("user-agent"),
        QByteArray("Lykoro/3.2.1 (com.oret.lykoro)"));

    // What the image loader stored is there for the rest of the application.
    std::unique_ptr<QNetworkReply> again(network.get(OutsideService::QmlImages, url));
    if (!again->isFinished())
        QVERIFY(QSignalSpy(again.get(), &QNetworkReply::finished).wait(10000));
    QCOMPARE(again->error(), QNetworkReply::NoError);
    QCOMPARE(again->readAll(), png);
    QCOMPARE(
        again->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), cachedForOthers);
    QCOMPARE(web.received.size(), cachedForOthers ? 1 : 2);
}

QTEST_MAIN(TestOutsideNetworkFactory)
#include "tst_outside_network_factory.moc"
