#include "client_test_util.h"
#include "wire_recorder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

class TestStorageClient : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    std::unique_ptr<WireRecorder> m_wire;
    QTemporaryDir m_storeDir;
    std::unique_ptr<SupabaseClient> m_client;

    HttpResult fetch(const QUrl &url)
    {
        HttpClient http;
        return http.send("GET", url);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
        m_client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), m_storeDir.path());
        signInClient(*m_client, m_server, QStringLiteral("store@example.com"));
        QVERIFY(m_client->auth().currentUser());
    }

    void uploadThenReadPublicly()
    {
        const QString name
            = m_client->auth().currentUser()->id + QStringLiteral("/1700000000000.jpg");
        const QByteArray first("first bytes \x00\x01\x02", 15);
        m_wire->clear();
        await(m_client->storage().upload(
            QStringLiteral("photos"), name, first, QStringLiteral("image/jpeg")));

        const auto sent = m_wire->requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        QCOMPARE(sent[0].target, "/storage/v1/object/photos/" + name.toUtf8());
        QCOMPARE(sent[0].header("x-upsert"), QByteArray("true"));
        QCOMPARE(sent[0].header("cache-control"), QByteArray("max-age=3600"));
        QCOMPARE(sent[0].header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(sent[0].header("authorization"),
            "Bearer " + m_client->auth().currentSession()->accessToken.toUtf8());
        QCOMPARE(sent[0].body, first);

        // The public address, formed without a request, serves the bytes.
        const QUrl url = m_client->storage().publicUrl(QStringLiteral("photos"), name);
        HttpResult got = fetch(QUrl(m_server.baseUrl().toString() + url.path()));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, first);
        QCOMPARE(got.header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(got.header("cache-control"), QByteArray("max-age=3600"));

        // Uploading to the same name replaces the object.
        const QByteArray second("second");
        await(m_client->storage().upload(
            QStringLiteral("photos"), name, second, QStringLiteral("image/jpeg")));
        got = fetch(QUrl(m_server.baseUrl().toString() + url.path()));
        QCOMPARE(got.body, second);

        // Without upsert an existing name is refused with the server's message.
        const auto refused = failureOf(m_client->storage().upload(QStringLiteral("photos"), name,
            second, QStringLiteral("image/jpeg"), QStringLiteral("3600"), false));
        QVERIFY(refused);
        QCOMPARE(refused->text(), QStringLiteral("The resource already exists"));
    }

    void uploadRefusedWhenSignedOut()
    {
        QTemporaryDir dir;
        auto anonymous = makeClient(m_server.baseUrl(), m_server.publishableKey(), dir.path());
        const auto failure = failureOf(anonymous->storage().upload(QStringLiteral("photos"),
            QStringLiteral("someone/1.jpg"), "x", QStringLiteral("image/jpeg")));
        QVERIFY(failure);
        QVERIFY(!failure->text().isEmpty());
        QVERIFY(failure->status() >= 400);
    }

    void publicUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain")
            << QStringLiteral("https://abc.supabase.co") << QStringLiteral("photos")
            << QStringLiteral("u1/17.jpg")
            << QStringLiteral("https://abc.supabase.co/storage/v1/object/public/photos/u1/17.jpg");
        QTest::newRow("trailing slash on base")
            << QStringLiteral("http://127.0.0.1:5000/") << QStringLiteral("photos")
            << QStringLiteral("a.jpg")
            << QStringLiteral("http://127.0.0.1:5000/storage/v1/object/public/photos/a.jpg");
        QTest::newRow("segments encoded")
            << QStringLiteral("https://abc.supabase.co") << QStringLiteral("photos")
            << QStringLiteral("u 1/a#b?c+d.jpg")
            << QStringLiteral("https://abc.supabase.co/storage/v1/object/public/photos/u%201/"
                              "a%23b%3Fc%2Bd.jpg");
        QTest::newRow("extra slashes dropped")
            << QStringLiteral("https://abc.supabase.co") << QStringLiteral("photos")
            << QStringLiteral("/u1//x.jpg/")
            << QStringLiteral("https://abc.supabase.co/storage/v1/object/public/photos/u1/x.jpg");
    }
    void publicUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, bucket);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Nothing listens there: forming the address makes no request.
        auto client = makeClient(QUrl(base), QStringLiteral("key"), dir.path());
        QCOMPARE(client->storage().publicUrl(bucket, path).toString(QUrl::FullyEncoded), expected);
    }
};

QTEST_GUILESS_MAIN(TestStorageClient)
#include "tst_storage_client.moc"
