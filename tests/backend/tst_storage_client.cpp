/*
 * Tests StorageClient uploads and removals, and its address helpers publicUrl and objectName,
 * against a TestServer behind a WireRecorder. The shared client, signed in once in initTestCase,
 * has its requests recorded, while fetch and fetchObject read public addresses straight from the
 * server and so never appear in the recording. Object names start with the signed-in user's id.
 * removeObjects also stores an object as a second user to show that removal leaves it in place.
 * The objectName and publicUrl slots build clients on other bases and only compare strings, making
 * no request.
 */
#include "client_test_util.h"
#include "wire_recorder.h"

#include <QJsonArray>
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

    // Each call makes a GET through its own HttpClient and passes no headers.
    HttpResult fetch(const QUrl &url)
    {
        HttpClient http;
        return http.send("GET", url);
    }
    // Public reads go straight to the server, so they stay out of the recorded wire.
    HttpResult fetchObject(const QString &name)
    {
        const QUrl url = m_client->storage().publicUrl(QStringLiteral("photos"), name);
        // publicUrl is built on the recorder's address, so only its path is kept and put after the
        // server's base; FullyEncoded keeps escapes such as %20 for spaced names.
        return fetch(QUrl(m_server.baseUrl().toString() + url.path(QUrl::FullyEncoded)));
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
        // The length 15 is passed so the bytes after the embedded zero are kept; the constructor
        // would otherwise stop at the first zero byte.
        const QByteArray first("first bytes \x00\x01\x02", 15);
        m_wire->clear();
        await(m_client->storage().upload(
            QStringLiteral("photos"), name, first, QStringLiteral("image/jpeg")));

        const auto sent = m_wire->requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("POST"));
        // These names need no escaping, so the target holds them as written.
        QCOMPARE(sent[0].target, "/storage/v1/object/photos/" + name.toUtf8());
        // x-upsert true and max-age=3600 are what a four-argument upload sends; the same
        // cache-control comes back on the public read below.
        QCOMPARE(sent[0].header("x-upsert"), QByteArray("true"));
        QCOMPARE(sent[0].header("cache-control"), QByteArray("max-age=3600"));
        QCOMPARE(sent[0].header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(sent[0].header("authorization"),
            "Bearer " + m_client->auth().currentSession()->accessToken.toUtf8());
        QCOMPARE(sent[0].body, first);

        // The public address, formed without a request, serves the bytes.
        const QUrl url = m_client->storage().publicUrl(QStringLiteral("photos"), name);
        // Only the path of publicUrl is used, because the read goes straight to the server and not
        // to the recorder whose address publicUrl holds.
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
        // That upload passes the cache lifetime and upsert=false explicitly, and the server's own
        // text for an existing object must come through unchanged.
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

    void removeObjects()
    {
        const QString me = m_client->auth().currentUser()->id;
        const QString full = me + QStringLiteral("/1700000000001.jpg");
        const QString thumb = me + QStringLiteral("/1700000000001_thumb.jpg");
        // The name with a space and a plus shows that removal sends names as JSON text, not in the
        // address.
        const QString spaced = me + QStringLiteral("/med mellanslag+plus.jpg");
        for (const QString &name : {full, thumb, spaced})
            await(m_client->storage().upload(
                QStringLiteral("photos"), name, "bytes", QStringLiteral("image/jpeg")));
        // Someone else's object, stored over plain HTTP.
        const QJsonObject other = m_server.signIn(QStringLiteral("other@example.com"));
        const QString foreign
            = other.value("user").toObject().value("id").toString() + QStringLiteral("/1.jpg");
        Headers headers = m_server.headers(other.value("access_token").toString());
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
        QCOMPARE(
            m_server.send("POST", "/storage/v1/object/photos/" + foreign, "theirs", headers).status,
            200);

        m_wire->clear();
        // asked mixes three of the user's objects with one of another user and one that was never
        // stored; only the first group is expected back.
        const QStringList asked{
            full, foreign, thumb, me + QStringLiteral("/never-stored.jpg"), spaced};
        const QStringList removed
            = await(m_client->storage().remove(QStringLiteral("photos"), asked));
        // The removed names keep the order in which they were asked.
        QCOMPARE(removed, (QStringList{full, thumb, spaced}));

        const auto sent = m_wire->requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, QByteArray("DELETE"));
        QCOMPARE(sent[0].target, QByteArray("/storage/v1/object/photos"));
        QCOMPARE(sent[0].header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent[0].header("apikey"), m_server.publishableKey().toUtf8());
        QCOMPARE(sent[0].header("authorization"),
            "Bearer " + m_client->auth().currentSession()->accessToken.toUtf8());
        // The names travel unencoded, as the prefixes array of a JSON body on a DELETE to the
        // bucket path.
        QCOMPARE(QJsonDocument::fromJson(sent[0].body).object(),
            (QJsonObject{{"prefixes", QJsonArray::fromStringList(asked)}}));

        for (const QString &name : {full, thumb, spaced}) {
            const HttpResult gone = fetchObject(name);
            // Reading a removed object answers HTTP 400, with statusCode 404 as text inside the
            // JSON body.
            QCOMPARE(gone.status, 400);
            QCOMPARE(gone.json().object().value("statusCode").toString(), QStringLiteral("404"));
        }
        QCOMPARE(fetchObject(foreign).body, QByteArray("theirs"));

        // Nothing asked, nothing sent.
        m_wire->clear();
        // An empty list completes with an empty result and sends no request.
        QCOMPARE(await(m_client->storage().remove(QStringLiteral("photos"), {})), QStringList());
        QCOMPARE(m_wire->requests().size(), 0);
    }

    void removeFailures()
    {
        const QString name = m_client->auth().currentUser()->id + QStringLiteral("/kept.jpg");
        await(m_client->storage().upload(
            QStringLiteral("photos"), name, "kept", QStringLiteral("image/jpeg")));

        // Errors of the server arrive with its message and status.
        const auto unknownBucket
            = failureOf(m_client->storage().remove(QStringLiteral("videos"), {name}));
        // For an unknown bucket, both the text and the status 400 come from the server.
        QVERIFY(unknownBucket);
        QCOMPARE(unknownBucket->text(), QStringLiteral("Bucket not found"));
        QCOMPARE(unknownBucket->status(), 400);
        // One bad name fails the whole call, and the kept object survives it.
        const auto badName = failureOf(m_client->storage().remove(
            QStringLiteral("photos"), {name, QStringLiteral("../escape.jpg")}));
        QVERIFY(badName);
        QCOMPARE(badName->status(), 400);
        QCOMPARE(fetchObject(name).body, QByteArray("kept"));

        // Signed out the server removes nothing, which is no failure.
        QTemporaryDir dir;
        auto anonymous = makeClient(m_server.baseUrl(), m_server.publishableKey(), dir.path());
        // Signed out, the server removes nothing, and the call resolves with an empty list.
        QCOMPARE(
            await(anonymous->storage().remove(QStringLiteral("photos"), {name})), QStringList());
        QCOMPARE(fetchObject(name).body, QByteArray("kept"));

        // A server that is gone: the network's failure.
        QTemporaryDir deadDir;
        // With no reply from that address, the Error is expected to carry status 0.
        auto dead = makeClient(closedAddress(), m_server.publishableKey(), deadDir.path());
        const auto unreachable
            = failureOf(dead->storage().remove(QStringLiteral("photos"), {name}));
        QVERIFY(unreachable);
        QCOMPARE(unreachable->status(), 0);
    }

    void objectName_data()
    {
        // base is the client's address, address is the URL to read back, and name is the expected
        // object name.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name"); // null: not one of our objects

        const QString hosted = QStringLiteral("https://abc.supabase.co");
        const QString prefix = hosted + QStringLiteral("/storage/v1/object/public/photos/");
        const QString none;
        QTest::newRow("photo") << hosted << prefix + "u1/17.jpg" << QStringLiteral("u1/17.jpg");
        QTest::newRow("thumbnail")
            << hosted << prefix + "u1/17_thumb.jpg" << QStringLiteral("u1/17_thumb.jpg");
        QTest::newRow("video") << hosted << prefix + "u1/17.mp4" << QStringLiteral("u1/17.mp4");
        // Segments are percent-decoded: %20 gives a space, %23 gives #, %3F gives ? and %2B gives
        // +.
        QTest::newRow("percent-encoded segments")
            << hosted << prefix + "u%201/a%23b%3Fc%2Bd.jpg" << QStringLiteral("u 1/a#b?c+d.jpg");
        // A literal + stays a plus and is not read as a space.
        QTest::newRow("plus stays a plus")
            << hosted << prefix + "u1/a+b.jpg" << QStringLiteral("u1/a+b.jpg");
        // Scheme and host compare without regard to case, and the default port 443 written out
        // counts the same as no port.
        QTest::newRow("host in capitals, default port written out")
            << hosted << "HTTPS://ABC.Supabase.CO:443/storage/v1/object/public/photos/u1/x.jpg"
            << QStringLiteral("u1/x.jpg");
        QTest::newRow("local server with port and trailing slash")
            << QStringLiteral("http://127.0.0.1:5000/")
            << QStringLiteral("http://127.0.0.1:5000/storage/v1/object/public/photos/u/x.jpg")
            << QStringLiteral("u/x.jpg");
        QTest::newRow("base with a path")
            << QStringLiteral("http://host.example/sb")
            << QStringLiteral("http://host.example/sb/storage/v1/object/public/photos/u/x.jpg")
            << QStringLiteral("u/x.jpg");
        // When the base has a path, the address must carry that path too.
        QTest::newRow("base path missing")
            << QStringLiteral("http://host.example/sb")
            << QStringLiteral("http://host.example/storage/v1/object/public/photos/u/x.jpg")
            << none;
        QTest::newRow("foreign host")
            << hosted << "https://evil.example/storage/v1/object/public/photos/u1/x.jpg" << none;
        // Scheme, host, port and user info must all match the base exactly; a host that merely
        // starts like the base host does not count.
        QTest::newRow("host that only begins alike")
            << hosted << "https://abc.supabase.co.evil.example/storage/v1/object/public/photos/u/x"
            << none;
        QTest::newRow("other port") << hosted
                                    << "https://abc.supabase.co:8443/storage/v1/object/public/"
                                       "photos/u1/x.jpg"
                                    << none;
        QTest::newRow("other scheme")
            << hosted << "http://abc.supabase.co/storage/v1/object/public/photos/u1/x.jpg" << none;
        QTest::newRow("user info") << hosted
                                   << "https://me@abc.supabase.co/storage/v1/object/public/photos/"
                                      "u1/x.jpg"
                                   << none;
        QTest::newRow("other bucket")
            << hosted << hosted + "/storage/v1/object/public/avatars/u1/x.jpg" << none;
        // The bucket must be a whole path segment, so photos2 is not photos.
        QTest::newRow("bucket name only begins alike")
            << hosted << hosted + "/storage/v1/object/public/photos2/u1/x.jpg" << none;
        QTest::newRow("not the public path")
            << hosted << hosted + "/storage/v1/object/photos/u1/x.jpg" << none;
        QTest::newRow("bucket without a name") << hosted << prefix << none;
        QTest::newRow("bucket without a slash")
            << hosted << hosted + "/storage/v1/object/public/photos" << none;
        // Empty segments, a trailing slash and parent segments, whether written plainly or
        // encoded, are all refused, as is a %2F that would hide a slash inside one segment.
        QTest::newRow("empty segment") << hosted << prefix + "u1//x.jpg" << none;
        QTest::newRow("trailing slash") << hosted << prefix + "u1/" << none;
        QTest::newRow("parent segment") << hosted << prefix + "u1/../u2/x.jpg" << none;
        QTest::newRow("encoded parent segment") << hosted << prefix + "u1/%2E%2E/x.jpg" << none;
        QTest::newRow("encoded slash") << hosted << prefix + "u1%2Fx.jpg" << none;
        // %FF on its own is not valid UTF-8, so the name cannot be decoded.
        QTest::newRow("not utf-8") << hosted << prefix + "u1/%FF.jpg" << none;
        // A query or a fragment after the name makes the address refused.
        QTest::newRow("query") << hosted << prefix + "u1/x.jpg?download" << none;
        QTest::newRow("fragment") << hosted << prefix + "u1/x.jpg#top" << none;
        QTest::newRow("relative") << hosted << "/storage/v1/object/public/photos/u1/x.jpg" << none;
        QTest::newRow("empty") << hosted << "" << none;
        QTest::newRow("not an address") << hosted << "inte en adress" << none;
    }
    void objectName()
    {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QFETCH(QString, name);
        QTemporaryDir dir;
        auto client = makeClient(QUrl(base), QStringLiteral("key"), dir.path());
        const std::optional<QString> found
            = client->storage().objectName(QStringLiteral("photos"), address);
        // A null expected name means no value may come back; otherwise the text must match
        // exactly.
        QCOMPARE(found.has_value(), !name.isNull());
        if (found)
            QCOMPARE(*found, name);
    }

    void objectNameInvertsPublicUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("name");
        QTest::newRow("hosted") << "https://abc.supabase.co"
                                << "2f0c-11/1746099296123_thumb.jpg";
        // Every one of these signs must come back unchanged after publicUrl and objectName,
        // whichever of them publicUrl escapes.
        QTest::newRow("every allowed sign") << "http://127.0.0.1:5000/"
                                            << "u/a_b!c-d.e*f'g(h)i j&k$l@m=n;o:p+q,r?s.jpg";
        // An IPv6 base with a port and a path, combined with a nested folder and non-ASCII
        // letters.
        QTest::newRow("nested, non-ascii") << "http://[::1]:8000/base"
                                           << "u/mapp/älg.jpg";
    }
    void objectNameInvertsPublicUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, name);
        QTemporaryDir dir;
        auto client = makeClient(QUrl(base), QStringLiteral("key"), dir.path());
        StorageClient &storage = client->storage();
        const QString address
            = storage.publicUrl(QStringLiteral("photos"), name).toString(QUrl::FullyEncoded);
        // objectName applied to publicUrl's result returns the name, while the same address read
        // for another bucket yields nothing.
        QCOMPARE(storage.objectName(QStringLiteral("photos"), address), std::optional(name));
        QCOMPARE(storage.objectName(QStringLiteral("other"), address), std::optional<QString>());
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
        // A trailing slash on the base does not double up before storage.
        QTest::newRow("trailing slash on base")
            << QStringLiteral("http://127.0.0.1:5000/") << QStringLiteral("photos")
            << QStringLiteral("a.jpg")
            << QStringLiteral("http://127.0.0.1:5000/storage/v1/object/public/photos/a.jpg");
        // Each segment is escaped on its own, so # and ? stay in the name instead of starting a
        // fragment or query, while the slashes between segments stay as they are.
        QTest::newRow("segments encoded")
            << QStringLiteral("https://abc.supabase.co") << QStringLiteral("photos")
            << QStringLiteral("u 1/a#b?c+d.jpg")
            << QStringLiteral("https://abc.supabase.co/storage/v1/object/public/photos/u%201/"
                              "a%23b%3Fc%2Bd.jpg");
        // Leading, doubled and trailing slashes in path are dropped, so /u1//x.jpg/ becomes
        // u1/x.jpg.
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
        // FullyEncoded shows the escapes exactly as they would be sent.
        QCOMPARE(client->storage().publicUrl(bucket, path).toString(QUrl::FullyEncoded), expected);
    }
};

QTEST_GUILESS_MAIN(TestStorageClient)
#include "tst_storage_client.moc"
