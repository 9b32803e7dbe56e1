/*
 * Exercises FeedRepo's publishing, liking, commenting, trashing and permanent deletion against a
 * running TestServer, with every client request passing through a WireRecorder. Each test clears
 * the recorder, drives a FeedRepo call to completion with await or failureOf, then checks the
 * recorded writes (count, order, method, path, headers, body) and reads the server back through
 * readRows or plain HTTP GETs. The server and the two signed-in clients are shared by all tests,
 * so rows pile up between them; tests pick out their own data by fixed post ids or by taking a
 * user's newest post. Failures are provoked either by a second server with a small upload limit or
 * by telling the recorder to cut requests whose target matches a predicate.
 */
#include "feed_repo.h"
#include "feed_test_support.h"
#include "image_prep.h"
#include "supabase_client.h"
#include "test_images.h"
#include "wire_recorder.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>
#include <optional>

using namespace lykoro;
using namespace lykoro::test;

namespace {

// An empty optional, passed wherever createPost takes an absent latitude or longitude.
std::optional<double> noNumber;

// The uploads and inserts of a recorded exchange (sign-in traffic left out).
QList<RecordedRequest> writesOf(const QList<RecordedRequest> &requests)
{
    // Keeps the recorded order, so index 0 is the first write the client sent.
    QList<RecordedRequest> writes;
    for (const RecordedRequest &request : requests) {
        // Reads and anything under /auth/ are dropped, so token refreshes or lookups made during a
        // call never shift the indexes the tests compare.
        if (request.method != "GET" && !request.path().startsWith("/auth/"))
            writes << request;
    }
    return writes;
}

// "{user}/{ms}{suffix}" at the end of an upload path: the milliseconds, or -1.
qint64 millisecondsIn(const QByteArray &path, const QString &userId, const QString &suffix)
{
    // The user id is a path segment, so a path under another user's folder yields -1 rather than a
    // number.
    const QByteArray prefix = "/storage/v1/object/photos/" + userId.toUtf8() + '/';
    // Both ends must match before the middle is parsed; with suffix "_thumb.jpg", a path ending in
    // "/u/42.jpg" fails here.
    if (!path.startsWith(prefix) || !path.endsWith(suffix.toUtf8()))
        return -1;
    bool ok = false;
    // Takes what lies between prefix and suffix: "/…/photos/u/42.jpg" with ".jpg" gives "42" and
    // so 42. For "/…/photos/u/42_thumb.jpg" with ".jpg" the middle is "42_thumb", toLongLong fails
    // and the result is -1, so the two kinds of name cannot be mistaken for each other.
    const qint64 ms
        = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size()).toLongLong(&ok);
    return ok ? ms : -1;
}

// Builds the public read address of an object in the photos bucket; the tests compare it textually
// with the image_url and thumb_url a post row stores.
QString objectUrl(const QUrl &base, const QString &name)
{
    return base.toString() + QStringLiteral("/storage/v1/object/public/photos/") + name;
}

// The public addresses of a post row's media (image or video, and thumbnail when it has one).
QStringList mediaOf(const QJsonObject &row)
{
    // image_url is always taken, even when absent, in which case it becomes an empty string.
    QStringList addresses{row.value("image_url").toString()};
    // A video row holds thumb_url as JSON null, which is not a string, so videos yield one address
    // and photos two.
    if (row.value("thumb_url").isString())
        addresses << row.value("thumb_url").toString();
    return addresses;
}

} // namespace

// Publishing and the small writes against the real server. Every write is checked twice: on
// the wire (what was sent, in which order) and in the server (what it then holds).
class TestFeedWrites : public QObject {
    Q_OBJECT

private:
    // One server for the whole run; every test that does not build its own writes into it.
    TestServer m_server;
    // Sits between the clients and m_server. The signed-in clients are built on its base URL, so
    // their traffic is recorded and can be cut.
    std::unique_ptr<WireRecorder> m_wire;
    // Owned by the fixture and created in initTestCase, after the recorder whose address it uses.
    std::unique_ptr<SignedInClient> m_anna;
    std::unique_ptr<SignedInClient> m_bert;
    // Used for direct GETs of public object addresses, to check what storage serves independently
    // of FeedRepo.
    HttpClient m_http;

    // Returns the row with the latest created_at for that user, read with m_anna's token. Tests
    // call it right after createPost to find the post just made.
    QJsonObject newestPostOf(const QString &userId)
    {
        return readRows(m_server, m_anna->token, QStringLiteral("posts"),
            QStringLiteral("user_id=eq.%1&order=created_at.desc&limit=1").arg(userId))
            .first()
            .toObject();
    }

private slots:
    void initTestCase();

    void publishPhoto_data();
    void publishPhoto();
    void publishVideo();
    void undecodablePhotoIsUploadedAsPicked();
    void cleaning_data();
    void cleaning();
    void withoutUser();
    void failedUploadLeavesNoRow();
    void failedThumbnailUploadLeavesNoRow();

    void likes();
    void comments();
    void trashAndRestoreKeepTime();
    void deleteForeverRemovesMedia_data();
    void deleteForeverRemovesMedia();
    void deleteForeverWhenMediaStays_data();
    void deleteForeverWhenMediaStays();
    void deleteForeverFailingRemovesNothing();
};

// Runs once before all tests; the later members depend on the earlier ones, so the order of
// construction here matters.
void TestFeedWrites::initTestCase()
{
    // Without a running server every later step would only time out, so the run stops here with
    // the server's own error text.
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
    m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
    m_anna = std::make_unique<SignedInClient>(
        m_server, m_wire->baseUrl(), QStringLiteral("anna@example.com"));
    m_bert = std::make_unique<SignedInClient>(
        m_server, m_wire->baseUrl(), QStringLiteral("bert@example.com"));
    QVERIFY(!m_anna->userId.isEmpty());
    QVERIFY(!m_bert->userId.isEmpty());
    // The server names posts and comments after their authors' profiles.
    QVERIFY(insertRows(m_server, m_anna->token, QStringLiteral("profiles"),
        {QJsonObject{{"id", m_anna->userId}, {"username", "anna"}}}));
    // Each profile is inserted with its owner's token.
    QVERIFY(insertRows(m_server, m_bert->token, QStringLiteral("profiles"),
        {QJsonObject{{"id", m_bert->userId}, {"username", "bert"}}}));
}

// Each row gives the picked bytes and the sizes the stored full photo and thumbnail must decode
// to.
void TestFeedWrites::publishPhoto_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("full");
    QTest::addColumn<QSize>("thumb");

    // The widths in these rows are capped at 1600 for the full photo and 480 for the thumbnail,
    // keeping aspect: 4000×3000 gives 1600×1200 and 480×360.
    QTest::newRow("landscape") << gradientJpeg(4000, 3000) << QSize(1600, 1200) << QSize(480, 360);
    // A 1200 wide photo is under the cap and keeps its size; its thumbnail is 480×(1600·480/1200)
    // = 480×640.
    QTest::newRow("portrait keeps its size")
        << gradientJpeg(1200, 1600) << QSize(1200, 1600) << QSize(480, 640);
    QTest::newRow("exactly 1600 wide")
        << gradientJpeg(1600, 1200) << QSize(1600, 1200) << QSize(480, 360);
    // Scaling 1601×1200 to width 1600 gives 1200·1600/1601 ≈ 1199.25, so 1199 is expected.
    QTest::newRow("1601 wide") << gradientJpeg(1601, 1200) << QSize(1600, 1199) << QSize(480, 360);
    // With orientation mark 6 the 4000×3000 picture is stored upright as 3000×4000, and
    // 4000·1600/3000 ≈ 2133.3 gives 1600×2133; the thumbnail is 480×640.
    QTest::newRow("sideways with orientation mark")
        << withOrientation(gradientJpeg(4000, 3000), 6) << QSize(1600, 2133) << QSize(480, 640);
    // A PNG pick is still stored as JPEG, as the content-type checks below require.
    QTest::newRow("png") << encodeImage(gradientImage(2000, 1500), "png") << QSize(1600, 1200)
                         << QSize(480, 360);
}

// Publishes one photo and follows it from the wire to the stored row and the served objects.
void TestFeedWrites::publishPhoto()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, full);
    QFETCH(QSize, thumb);

    FeedRepo repo(*m_anna->client);
    const QString me = m_anna->userId;
    m_wire->clear();
    // before and after bracket the call, so the milliseconds in the upload names must fall between
    // them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The last argument is "mp4" although this is a photo; the checks below show the uploads are
    // still named .jpg.
    await(repo.createPost(bytes, QStringLiteral("  Hällristning  "), false, 57.64, 18.29,
        QStringLiteral(" Visby "), {QStringLiteral("sten")}, QStringLiteral("anna"),
        QStringLiteral("mp4")));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // Full photo, then thumbnail, then the row; both names share the milliseconds.
    const QList<RecordedRequest> writes = writesOf(m_wire->requests());
    QCOMPARE(writes.size(), 3);
    // The full photo is named {user}/{ms}.jpg.
    const qint64 ms = millisecondsIn(writes[0].path(), me, QStringLiteral(".jpg"));
    QVERIFY2(ms >= before && ms <= after, writes[0].target.constData());
    // The thumbnail is {user}/{ms}_thumb.jpg with the very same milliseconds.
    QCOMPARE(millisecondsIn(writes[1].path(), me, QStringLiteral("_thumb.jpg")), ms);
    QCOMPARE(writes[2].method, QByteArray("POST"));
    QCOMPARE(writes[2].path(), QByteArray("/rest/v1/posts"));
    // Both uploads are POSTs carrying the same content-type, cache-control and x-upsert headers.
    for (int i : {0, 1}) {
        QCOMPARE(writes[i].method, QByteArray("POST"));
        QCOMPARE(writes[i].header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(writes[i].header("cache-control"), QByteArray("max-age=3600"));
        QCOMPARE(writes[i].header("x-upsert"), QByteArray("true"));
    }

    // Both objects are there at their public addresses, at the right sizes.
    const QString name = me + QLatin1Char('/') + QString::number(ms);
    const QJsonObject row = newestPostOf(me);
    QCOMPARE(
        row.value("image_url").toString(), objectUrl(m_wire->baseUrl(), QString(name + ".jpg")));
    QCOMPARE(row.value("thumb_url").toString(),
        objectUrl(m_wire->baseUrl(), QString(name + "_thumb.jpg")));
    const HttpResult fullObject = m_http.send("GET", QUrl(row.value("image_url").toString()));
    const HttpResult thumbObject = m_http.send("GET", QUrl(row.value("thumb_url").toString()));
    QCOMPARE(fullObject.status, 200);
    QCOMPARE(thumbObject.status, 200);
    QCOMPARE(fullObject.header("content-type"), QByteArray("image/jpeg"));
    // Storage serves back exactly the bytes that were sent, so the size and quantisation checks
    // below test what the client produced.
    QCOMPARE(fullObject.body, writes[0].body);
    QCOMPARE(thumbObject.body, writes[1].body);
    QCOMPARE(decodeImage(fullObject.body).size(), full);
    QCOMPARE(decodeImage(thumbObject.body).size(), thumb);
    // The first quantisation table of each JPEG must equal the expected luma table for the given
    // value, which ties the two versions to different encoder settings.
    QCOMPARE(firstQuantTable(fullObject.body), expectedLumaTable(78));
    QCOMPARE(firstQuantTable(thumbObject.body), expectedLumaTable(70));

    QCOMPARE(row.value("user_id").toString(), me);
    // The username comes from the profile inserted in initTestCase.
    QCOMPARE(row.value("username").toString(), QStringLiteral("anna"));
    // Leading and trailing blanks of caption and place name are trimmed before the insert.
    QCOMPARE(row.value("caption").toString(), QStringLiteral("Hällristning"));
    QCOMPARE(row.value("place_name").toString(), QStringLiteral("Visby"));
    QCOMPARE(row.value("media_type").toString(), QStringLiteral("image"));
    QCOMPARE(row.value("latitude").toDouble(), 57.64);
    QCOMPARE(row.value("longitude").toDouble(), 18.29);
    // The fallback of toBool is true, so a missing trashed field fails the comparison rather than
    // passing as false.
    QCOMPARE(row.value("trashed").toBool(true), false);
    QVERIFY(!row.value("id").toString().isEmpty());
    QVERIFY(!row.value("created_at").toString().isEmpty());
}

// A video goes up unchanged as one object, with no thumbnail.
void TestFeedWrites::publishVideo()
{
    // The bytes are only a short header followed by filler.
    const QByteArray video
        = QByteArray::fromHex("0000001c667479706d703432") + QByteArray(5000, 'v');
    FeedRepo repo(*m_anna->client);
    const QString me = m_anna->userId;
    m_wire->clear();
    await(repo.createPost(video, QStringLiteral("Film"), true, noNumber, noNumber, QString(), {},
        QStringLiteral("anna"), QStringLiteral("mp4")));

    const QList<RecordedRequest> writes = writesOf(m_wire->requests());
    // Only the video upload and the row insert: no thumbnail is made for a video.
    QCOMPARE(writes.size(), 2);
    const qint64 ms = millisecondsIn(writes[0].path(), me, QStringLiteral(".mp4"));
    QVERIFY2(ms > 0, writes[0].target.constData());
    QCOMPARE(writes[0].header("content-type"), QByteArray("video/mp4"));
    QCOMPARE(writes[0].header("cache-control"), QByteArray("max-age=3600"));
    QCOMPARE(writes[0].header("x-upsert"), QByteArray("true"));
    // The video body is sent byte for byte as given.
    QCOMPARE(writes[0].body, video);
    QCOMPARE(writes[1].path(), QByteArray("/rest/v1/posts"));

    const QJsonObject row = newestPostOf(me);
    const QString url
        = objectUrl(m_wire->baseUrl(), QString(me + "/" + QString::number(ms) + ".mp4"));
    QCOMPARE(row.value("image_url").toString(), url);
    // The key is written with a null value rather than left out.
    QVERIFY(row.contains("thumb_url"));
    QVERIFY(row.value("thumb_url").isNull());
    QCOMPARE(row.value("media_type").toString(), QStringLiteral("video"));
    // Absent coordinates and an empty place name are stored as null.
    QVERIFY(row.value("latitude").isNull());
    QVERIFY(row.value("longitude").isNull());
    QVERIFY(row.value("place_name").isNull());
    const HttpResult object = m_http.send("GET", QUrl(url));
    QCOMPARE(object.status, 200);
    QCOMPARE(object.body, video);
    QCOMPARE(object.header("content-type"), QByteArray("video/mp4"));
}

// When the picked bytes do not decode as an image, they are uploaded unchanged in both places,
// still named and typed as JPEG.
void TestFeedWrites::undecodablePhotoIsUploadedAsPicked()
{
    // A plain sentence, which no image decoder accepts.
    const QByteArray picked("this is not a picture, but it was picked as one");
    FeedRepo repo(*m_anna->client);
    const QString me = m_anna->userId;
    m_wire->clear();
    // An empty extension argument; the photo names below still end in .jpg.
    await(repo.createPost(picked, QString(), false, noNumber, noNumber, QString(), {},
        QStringLiteral("anna"), QString()));
    const QList<RecordedRequest> writes = writesOf(m_wire->requests());
    QCOMPARE(writes.size(), 3);
    const qint64 ms = millisecondsIn(writes[0].path(), me, QStringLiteral(".jpg"));
    QVERIFY(ms > 0);
    QCOMPARE(millisecondsIn(writes[1].path(), me, QStringLiteral("_thumb.jpg")), ms);
    for (int i : {0, 1}) {
        QCOMPARE(writes[i].body, picked);
        QCOMPARE(writes[i].header("content-type"), QByteArray("image/jpeg"));
    }
    QCOMPARE(newestPostOf(me).value("media_type").toString(), QStringLiteral("image"));
}

// Each row gives the raw caption, place and tags, and what the row must then hold.
void TestFeedWrites::cleaning_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("placeName");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QJsonValue>("storedCaption");
    QTest::addColumn<QJsonValue>("storedPlace");
    QTest::addColumn<QStringList>("storedTags");

    // A caption or place that is empty after trimming is stored as JSON null, not as an empty
    // string.
    const QJsonValue null(QJsonValue::Null);
    // Tags are trimmed and empty ones dropped, and a later copy of an earlier tag is dropped too,
    // keeping first-seen order. Case counts: " sten ", "", "Sten", "sten", "  " becomes "sten",
    // "Sten".
    QTest::newRow("tags trimmed, empty and repeated dropped, case kept")
        << "Sten"
        << "Visby" << QStringList{" sten ", "", "Sten", "sten", "  "} << QJsonValue("Sten")
        << QJsonValue("Visby") << QStringList{"sten", "Sten"};
    // Blanks, tabs, \r and \n all count as blanks for trimming.
    QTest::newRow("caption of blanks and line breaks is null")
        << "  \n \r\n\t "
        << "" << QStringList{} << null << null << QStringList{};
    // "#Sten " trims to "#Sten" and so repeats the first tag; "#sten" differs in case and stays.
    QTest::newRow("caption and place trimmed, inner blanks kept")
        << "\n Fin  sten \n"
        << "  Gamla stan, Visby  " << QStringList{"#Sten", "#Sten ", "#sten"}
        << QJsonValue("Fin  sten") << QJsonValue("Gamla stan, Visby")
        << QStringList{"#Sten", "#sten"};
    QTest::newRow("place of blanks is null")
        << "x"
        << "   " << QStringList{"a", "b", "a"} << QJsonValue("x") << null << QStringList{"a", "b"};
}

// Publishes as a video, so no image is decoded and only the text cleaning is tested.
void TestFeedWrites::cleaning()
{
    QFETCH(QString, caption);
    QFETCH(QString, placeName);
    QFETCH(QStringList, tags);
    QFETCH(QJsonValue, storedCaption);
    QFETCH(QJsonValue, storedPlace);
    QFETCH(QStringList, storedTags);

    FeedRepo repo(*m_anna->client);
    await(repo.createPost(QByteArray("video"), caption, true, noNumber, noNumber, placeName, tags,
        QStringLiteral("anna"), QStringLiteral("webm")));
    const QJsonObject row = newestPostOf(m_anna->userId);
    QCOMPARE(row.value("caption"), storedCaption);
    QCOMPARE(row.value("place_name"), storedPlace);
    QStringList stored;
    for (const QJsonValue &tag : row.value("tags").toArray())
        stored << tag.toString();
    QCOMPARE(stored, storedTags);
    // Checked after the list, so an empty tag list must also be stored as an array rather than as
    // null.
    QVERIFY(row.value("tags").isArray());
}

// A repo whose client has no signed-in user.
void TestFeedWrites::withoutUser()
{
    // A fresh, empty store directory, so the client cannot pick up a saved session.
    QTemporaryDir store;
    auto client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), store.path());
    FeedRepo repo(*client);
    m_wire->clear();

    // Publishing fails with a readable error before anything is sent.
    const std::optional<Error> failure
        = failureOf(repo.createPost(gradientJpeg(64, 48), QStringLiteral("x"), false, noNumber,
            noNumber, QString(), {}, QStringLiteral("anna"), QString()));
    QVERIFY(failure.has_value());
    QCOMPARE(failure->text(), QStringLiteral("Inte inloggad"));

    // Liking and commenting quietly do nothing.
    await(repo.setLike(QStringLiteral("p"), true));
    await(repo.setLike(QStringLiteral("p"), false));
    await(repo.addComment(QStringLiteral("p"), QStringLiteral("anna"), QStringLiteral("hej")));
    // All requests are counted here, reads and auth included, so none of the three calls reached
    // the network at all.
    QCOMPARE(m_wire->requests().size(), 0);
}

// Uses a second server whose upload limit only the thumbnail fits under, so the full photo, the
// first upload, is refused.
void TestFeedWrites::failedUploadLeavesNoRow()
{
    // An upload limit between the sizes of the two versions: the thumbnail would fit, the full
    // photo does not.
    const QByteArray photo = gradientJpeg(4000, 3000);
    // Encodes both versions the way publishing does, to learn their real sizes for this photo.
    const qint64 fullSize = resizeEncode({photo, fullPhotoWidth, fullPhotoQuality}).size();
    const qint64 thumbSize = resizeEncode({photo, thumbWidth, thumbQuality}).size();
    QVERIFY(thumbSize < fullSize);
    server::ServerOptions options;
    // The midpoint of the two sizes: for a thumbnail of 100 and a full photo of 400 bytes the
    // limit is 250, which lets only the thumbnail pass.
    options.maxUploadBytes = (thumbSize + fullSize) / 2;
    TestServer small(options);
    QVERIFY2(small.isRunning(), qPrintable(small.errorText()));
    WireRecorder wire(small.baseUrl());
    // A new user signed in on the small server, so its post table starts empty.
    SignedInClient olle(small, wire.baseUrl(), QStringLiteral("olle@example.com"));
    FeedRepo repo(*olle.client);

    wire.clear();
    const std::optional<Error> failure = failureOf(repo.createPost(photo, QStringLiteral("x"),
        false, noNumber, noNumber, QString(), {}, QStringLiteral("olle"), QString()));
    QVERIFY(failure.has_value());
    // A refusal by the server comes back with its HTTP status and a non-empty text.
    QVERIFY(failure->status() >= 400);
    QVERIFY(!failure->text().isEmpty());

    // One upload was tried; no thumbnail, no row.
    const QList<RecordedRequest> writes = writesOf(wire.requests());
    // Publishing stops at the first failed upload: the thumbnail is not tried and no insert is
    // made.
    QCOMPARE(writes.size(), 1);
    QVERIFY(writes[0].path().endsWith(".jpg"));
    QVERIFY(!writes[0].path().endsWith("_thumb.jpg"));
    QCOMPARE(readRows(small, olle.token, QStringLiteral("posts"), QStringLiteral("select=id")),
        QJsonArray());
}

// A failure after the full photo was stored must still leave no row, and the next publish must not
// reuse the old names.
void TestFeedWrites::failedThumbnailUploadLeavesNoRow()
{
    // The line goes dead when the thumbnail goes up, after the full photo was stored.
    WireRecorder wire(m_server.baseUrl());
    SignedInClient carl(m_server, wire.baseUrl(), QStringLiteral("carl@example.com"));
    FeedRepo repo(*carl.client);
    wire.clear();
    // Every request whose target ends in "_thumb.jpg" is cut, so only the thumbnail upload is
    // lost.
    wire.cutRequestsTo([](const QByteArray &target) { return target.endsWith("_thumb.jpg"); });
    const QByteArray photo = gradientJpeg(640, 480);
    const std::optional<Error> failure = failureOf(repo.createPost(photo, QStringLiteral("x"),
        false, noNumber, noNumber, QString(), {}, QStringLiteral("carl"), QString()));

    // The failure reaches the caller as the network's; no row was written.
    QVERIFY(failure.has_value());
    // Status 0 means no HTTP answer arrived; the text is the client's message for a connection
    // closed before a reply.
    QCOMPARE(failure->status(), 0);
    QCOMPARE(failure->text(), QStringLiteral("Servern stängde anslutningen innan den svarade"));
    // At least one cut, since the client may have sent the thumbnail more than once.
    QVERIFY(wire.cutCount() >= 1);
    const QList<RecordedRequest> writes = writesOf(wire.requests());
    QCOMPARE(writes.size(), 1); // the full photo; the thumbnail never arrived, nor an insert
    // The stored photo's milliseconds give the stem of both names checked below.
    const qint64 ms = millisecondsIn(writes[0].path(), carl.userId, QStringLiteral(".jpg"));
    QVERIFY2(ms > 0, writes[0].target.constData());
    QCOMPARE(readRows(m_server, carl.token, QStringLiteral("posts"),
                 QStringLiteral("select=id&user_id=eq.") + carl.userId),
        QJsonArray());

    // The full photo stays in the store (nothing points at it); the thumbnail is not there.
    const QString stem = carl.userId + QLatin1Char('/') + QString::number(ms);
    // Fetched straight from m_server rather than through this recorder.
    const HttpResult full
        = m_http.send("GET", QUrl(objectUrl(m_server.baseUrl(), stem + QStringLiteral(".jpg"))));
    const HttpResult thumb = m_http.send(
        "GET", QUrl(objectUrl(m_server.baseUrl(), stem + QStringLiteral("_thumb.jpg"))));
    QCOMPARE(full.status, 200);
    QCOMPARE(full.body, writes[0].body);
    QCOMPARE(thumb.status, 400); // storage's way of saying 404
    QCOMPARE(thumb.json().object().value("statusCode").toString(), QStringLiteral("404"));

    // With the line back, publishing again works under new names.
    wire.cutRequestsTo({});
    await(repo.createPost(photo, QStringLiteral("x"), false, noNumber, noNumber, QString(), {},
        QStringLiteral("carl"), QString()));
    const QJsonArray rows = readRows(m_server, carl.token, QStringLiteral("posts"),
        QStringLiteral("select=image_url&user_id=eq.") + carl.userId);
    // One row, because the failed attempt wrote none.
    QCOMPARE(rows.size(), 1);
    // The new post's image address does not contain the old stem, so it is stored under other
    // milliseconds.
    QVERIFY(!rows.first().toObject().value("image_url").toString().contains(stem));
}

// Likes are upserted, so a repeat like adds no row; an unlike deletes only the caller's own like.
void TestFeedWrites::likes()
{
    const QString post = QStringLiteral("liked");
    const QString other = QStringLiteral("never-liked");
    // Both posts belong to m_bert and are written directly, with fixed ids.
    QVERIFY(insertRows(m_server, m_bert->token, QStringLiteral("posts"),
        {postRow(post, m_bert->userId, QStringLiteral("2025-02-01T10:00:00Z")),
            postRow(other, m_bert->userId, QStringLiteral("2025-02-02T10:00:00Z"))}));
    FeedRepo anna(*m_anna->client);
    FeedRepo bert(*m_bert->client);
    // Reads every like of a post, whoever made it.
    auto likesOf = [this](const QString &postId) {
        return readRows(m_server, m_anna->token, QStringLiteral("post_likes"),
            QStringLiteral("post_id=eq.") + postId);
    };

    // Twice liked, one row.
    m_wire->clear();
    await(anna.setLike(post, true));
    await(anna.setLike(post, true));
    await(bert.setLike(post, true));
    await(bert.setLike(other, true));
    // Three likes on the post, but the repeated one merged, leaving two rows.
    QCOMPARE(likesOf(post).size(), 2);
    const RecordedRequest upsert = m_wire->requests().first();
    QCOMPARE(upsert.method, QByteArray("POST"));
    QCOMPARE(upsert.path(), QByteArray("/rest/v1/post_likes"));
    // This Prefer value makes the server merge a duplicate key instead of failing, which is why
    // the second like is harmless.
    QVERIFY(upsert.header("prefer").contains("resolution=merge-duplicates"));
    QCOMPARE(QJsonDocument::fromJson(upsert.body).object(),
        (QJsonObject{{"post_id", post}, {"user_id", m_anna->userId}}));
    // count is over all users, while isLiked is about the repo's own user: m_bert's like on the
    // other post does not make it liked for m_anna.
    const LikeData seen = await(anna.fetchLikes({post, other}));
    QCOMPARE(seen.count(post), 2);
    QVERIFY(seen.isLiked(post));
    QVERIFY(!seen.isLiked(other));

    // Unliking what Anna never liked succeeds and leaves Bert's like alone.
    await(anna.setLike(other, false));
    QCOMPARE(likesOf(other).size(), 1);

    // Unliking takes only Anna's row.
    m_wire->clear();
    await(anna.setLike(post, false));
    const QJsonArray left = likesOf(post);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().toObject().value("user_id").toString(), m_bert->userId);
    QCOMPARE(m_wire->requests().size(), 1);
    QCOMPARE(m_wire->requests().first().method, QByteArray("DELETE"));
    // The delete filters on both post and user, which is what keeps the other user's like.
    QCOMPARE(queryItems(m_wire->requests().first().target),
        (QList<QPair<QString, QString>>{
            {"post_id", QString("eq." + post)}, {"user_id", QString("eq." + m_anna->userId)}}));
}

// Adds two comments, checks how they are stored and listed, then deletes one by id.
void TestFeedWrites::comments()
{
    const QString post = QStringLiteral("commented");
    QVERIFY(insertRows(m_server, m_bert->token, QStringLiteral("posts"),
        {postRow(post, m_bert->userId, QStringLiteral("2025-02-03T10:00:00Z"))}));
    FeedRepo repo(*m_anna->client);
    // Blanks and the line break around the text are trimmed before storing.
    await(repo.addComment(post, QStringLiteral("anna"), QStringLiteral("  Fin sten!\n ")));
    await(repo.addComment(post, QStringLiteral("anna"), QStringLiteral("Två")));

    // Listed newest first, so the first comment added comes last.
    const QList<Comment> comments = await(repo.listComments(post));
    QCOMPARE(comments.size(), 2);
    const Comment first = comments.last(); // the older one
    QCOMPARE(first.body(), QStringLiteral("Fin sten!"));
    QCOMPARE(first.username(), QStringLiteral("anna"));
    QCOMPARE(first.userId(), m_anna->userId);
    // fetchCommentCounts maps post ids to counts.
    QCOMPARE(await(repo.fetchCommentCounts({post})).value(post), 2);

    await(repo.deleteComment(first.id()));
    const QList<Comment> left = await(repo.listComments(post));
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().body(), QStringLiteral("Två"));
}

// Trashing and restoring only flip trashed; creation time and other fields stay.
void TestFeedWrites::trashAndRestoreKeepTime()
{
    const QString id = QStringLiteral("kept-time");
    const QString at = QStringLiteral("2025-02-04T10:00:00Z");
    // Inserted with a fixed creation time and coordinates, so any change to them shows.
    QVERIFY(insertRows(m_server, m_anna->token, QStringLiteral("posts"),
        {postRow(id, m_anna->userId, at, false, 57.0, 18.0)}));
    FeedRepo repo(*m_anna->client);
    // Re-reads the row each time it is called, so each comparison sees the server's current state.
    auto stored = [&] {
        return readRows(
            m_server, m_anna->token, QStringLiteral("posts"), QStringLiteral("id=eq.") + id)
            .first()
            .toObject();
    };
    const QString createdAt = stored().value("created_at").toString();
    QVERIFY(!createdAt.isEmpty());

    // A Post built from its id alone is enough for moveToTrash and restore.
    await(repo.moveToTrash(Post(Post::Fields{.id = id})));
    QCOMPARE(stored().value("trashed").toBool(), true);
    QCOMPARE(stored().value("created_at").toString(), createdAt);
    QCOMPARE(stored().value("latitude").toDouble(), 57.0);
    // A trashed post is listed in the trash and left out of recent posts; restore reverses both.
    QVERIFY(idsOf(await(repo.trashList())).contains(id));
    QVERIFY(!idsOf(await(repo.recentPosts())).contains(id));

    await(repo.restore(Post(Post::Fields{.id = id})));
    QCOMPARE(stored().value("trashed").toBool(), false);
    QCOMPARE(stored().value("created_at").toString(), createdAt);
    QVERIFY(!idsOf(await(repo.trashList())).contains(id));
    QVERIFY(idsOf(await(repo.recentPosts())).contains(id));
}

void TestFeedWrites::deleteForeverRemovesMedia_data()
{
    QTest::addColumn<bool>("isVideo");
    QTest::newRow("photo and thumbnail") << false;
    QTest::newRow("video") << true;
}

// A trashed post deleted for good loses its row and then all its stored objects.
void TestFeedWrites::deleteForeverRemovesMedia()
{
    QFETCH(bool, isVideo);
    FeedRepo repo(*m_anna->client);
    // "video bytes" is not a real video; the video path uploads it unchanged.
    await(repo.createPost(isVideo ? QByteArray("video bytes") : gradientJpeg(800, 600),
        QStringLiteral("bort"), isVideo, noNumber, noNumber, QString(), {}, QStringLiteral("anna"),
        QStringLiteral("mp4")));
    const QJsonObject row = newestPostOf(m_anna->userId);
    const QString id = row.value("id").toString();
    const QStringList media = mediaOf(row);
    // One object for a video, two for a photo and its thumbnail.
    QCOMPARE(media.size(), isVideo ? 1 : 2);
    for (const QString &address : media)
        QCOMPARE(m_http.send("GET", QUrl(address)).status, 200);
    // The post is trashed first, as a user would before deleting it for good.
    await(repo.moveToTrash(Post::fromMap(row)));

    m_wire->clear();
    await(repo.deleteForever(Post::fromMap(row)));

    // The row first, then every object in one removal.
    const QList<RecordedRequest> writes = writesOf(m_wire->requests());
    // The row delete, then one bulk removal.
    QCOMPARE(writes.size(), 2);
    QCOMPARE(writes[0].method, QByteArray("DELETE"));
    QCOMPARE(writes[0].path(), QByteArray("/rest/v1/posts"));
    QCOMPARE(writes[1].method, QByteArray("DELETE"));
    // The removal names objects in a JSON "prefixes" list; mapping each name back to its public
    // address must give the row's media in the same order.
    QCOMPARE(writes[1].target, QByteArray("/storage/v1/object/photos"));
    QStringList names;
    for (const QJsonValue &name :
        QJsonDocument::fromJson(writes[1].body).object().value("prefixes").toArray())
        names << objectUrl(m_wire->baseUrl(), name.toString());
    QCOMPARE(names, media);

    QCOMPARE(
        readRows(m_server, m_anna->token, QStringLiteral("posts"), QStringLiteral("id=eq.") + id),
        QJsonArray());
    // A deleted post also leaves the trash list.
    QVERIFY(!idsOf(await(repo.trashList())).contains(id));
    // The public addresses answer as for an object never stored (storage's 400 with "404").
    for (const QString &address : media) {
        const HttpResult gone = m_http.send("GET", QUrl(address));
        QCOMPARE(gone.status, 400);
        QCOMPARE(gone.json().object().value("statusCode").toString(), QStringLiteral("404"));
    }
}

// Cases where deleting for good succeeds although media cannot be removed, with the warning logged
// for each.
void TestFeedWrites::deleteForeverWhenMediaStays_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("removalSent");
    QTest::addColumn<QString>("warning"); // the line logged; empty for none
    QTest::addColumn<bool>("mediaServed"); // after the delete

    const QString notRemoved = QStringLiteral("were not removed");
    // In each row: situation, whether a removal was sent, the expected warning, and whether the
    // media is still served afterwards.
    QTest::newRow("objects already gone") << "gone" << true << notRemoved << false;
    QTest::newRow("another user's objects") << "foreign" << true << notRemoved << true;
    // Media on another host is not removed at all, so nothing is sent and nothing is logged.
    QTest::newRow("address elsewhere") << "elsewhere" << false << QString() << false;
    QTest::newRow("storage unreachable")
        << "cut" << true << QStringLiteral("could not be removed") << true;
}

// In every situation deleteForever reports success and the row is gone; only what happens to the
// objects differs.
void TestFeedWrites::deleteForeverWhenMediaStays()
{
    QFETCH(QString, situation);
    QFETCH(bool, removalSent);
    QFETCH(QString, warning);
    QFETCH(bool, mediaServed);

    FeedRepo repo(*m_anna->client);
    QJsonObject row;
    if (situation == "foreign") {
        // Anna's post showing Bertil's objects: only Bertil may remove those.
        const QString name = m_bert->userId + QStringLiteral("/bertils.jpg");
        // m_bert uploads into his own folder with his own client.
        await(m_bert->client->storage().upload(
            QStringLiteral("photos"), name, "bertil's", QStringLiteral("image/jpeg")));
        // The row is written trashed, with its image and thumbnail both pointing at m_bert's one
        // object.
        row = postRow(QStringLiteral("borrowed"), m_anna->userId, QJsonValue::Undefined, true);
        row.insert("image_url", objectUrl(m_wire->baseUrl(), name));
        row.insert("thumb_url", objectUrl(m_wire->baseUrl(), name));
        QVERIFY(insertRows(m_server, m_anna->token, QStringLiteral("posts"), {row}));
    } else if (situation == "elsewhere") {
        row = postRow(QStringLiteral("elsewhere"), m_anna->userId, QJsonValue::Undefined, true);
        // image_url stays whatever postRow gives; only the thumbnail points at a host the client
        // does not serve.
        row.insert("thumb_url",
            QString(QStringLiteral("http://example.invalid/storage/v1/object/public/photos/")
                + m_anna->userId + QStringLiteral("/t.jpg")));
        QVERIFY(insertRows(m_server, m_anna->token, QStringLiteral("posts"), {row}));
    } else {
        await(repo.createPost(gradientJpeg(320, 240), QString(), false, noNumber, noNumber,
            QString(), {}, QStringLiteral("anna"), QString()));
        row = newestPostOf(m_anna->userId);
    }
    const QString id = row.value("id").toString();
    const QStringList media = mediaOf(row);

    // Removes the post's objects first, so the later removal finds nothing to remove.
    if (situation == "gone") {
        QStringList names;
        for (const QString &address : media)
            names << *m_anna->client->storage().objectName(QStringLiteral("photos"), address);
        // The removal returns one entry per object removed, so both were there.
        QCOMPARE(
            await(m_anna->client->storage().remove(QStringLiteral("photos"), names)).size(), 2);
    }
    // Only the bulk removal request is cut; the row delete still goes through.
    if (situation == "cut")
        m_wire->cutRequestsTo(
            [](const QByteArray &target) { return target == "/storage/v1/object/photos"; });
    // The cut case logs two warnings, this one and the one from the data row.
    if (situation == "cut")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Removal of 2 objects from"));
    // Expected warnings are declared before the call. Where none is expected, any warning at all,
    // matched by ".", fails the test.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    else
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    m_wire->clear();
    // Cut requests may be missing from requests(), so the cut count before the call is kept to
    // tell whether a removal was attempted.
    const int cutBefore = m_wire->cutCount();
    const std::optional<Error> failure = failureOf(repo.deleteForever(Post::fromMap(row)));
    // The cut is lifted right after the call, before any check, so a failed check below cannot
    // leave later tests cut off.
    m_wire->cutRequestsTo({});
    QVERIFY2(!failure, failure ? qPrintable(failure->text()) : "");

    // A removal counts as sent if it was recorded or if it was cut.
    const bool sent = !m_wire->requestsTo(QStringLiteral("/storage/v1/object/photos")).isEmpty()
        || m_wire->cutCount() > cutBefore;
    QCOMPARE(sent, removalSent);
    QCOMPARE(
        readRows(m_server, m_anna->token, QStringLiteral("posts"), QStringLiteral("id=eq.") + id),
        QJsonArray());
    // The example.invalid address cannot be fetched, so no serving check is made for it.
    if (situation != "elsewhere") {
        for (const QString &address : media)
            QCOMPARE(m_http.send("GET", QUrl(address)).status == 200, mediaServed);
    }
}

// If the row delete fails, no storage removal is attempted and both the row and its media remain.
void TestFeedWrites::deleteForeverFailingRemovesNothing()
{
    FeedRepo repo(*m_anna->client);
    await(repo.createPost(gradientJpeg(320, 240), QString(), false, noNumber, noNumber, QString(),
        {}, QStringLiteral("anna"), QString()));
    const QJsonObject row = newestPostOf(m_anna->userId);
    const QString id = row.value("id").toString();

    // The row's delete never reaches the server.
    m_wire->clear();
    // Cuts only the row delete, whose target starts with the posts path and an id filter.
    m_wire->cutRequestsTo(
        [](const QByteArray &target) { return target.startsWith("/rest/v1/posts?id="); });
    const std::optional<Error> failure = failureOf(repo.deleteForever(Post::fromMap(row)));
    m_wire->cutRequestsTo({});
    QVERIFY(failure.has_value());
    // Status 0: no HTTP answer came back.
    QCOMPARE(failure->status(), 0);
    // The removal is sent only after the row is gone, so a failed row delete leaves the objects in
    // place.
    QVERIFY(m_wire->requestsTo(QStringLiteral("/storage/v1/object/photos")).isEmpty());
    QCOMPARE(
        readRows(m_server, m_anna->token, QStringLiteral("posts"), QStringLiteral("id=eq.") + id)
            .size(),
        1);
    for (const QString &address : mediaOf(row))
        QCOMPARE(m_http.send("GET", QUrl(address)).status, 200);
}

// Runs the tests without a GUI application; the moc include below is needed because a Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFeedWrites)
#include "test_feed_writes.moc"
