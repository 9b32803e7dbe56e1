// Object storage over real HTTP against the local server: uploads, replacement, public reads,
// conditional reads, limits, name checks, folder ownership and removal.
#include "test_server.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

using namespace lykoro;
using lykoro::test::Headers;
using lykoro::test::HttpResult;
using lykoro::test::TestServer;

namespace {

// Fills a buffer with a repeatable pattern: byte i is seed + 7*i, wrapping within char. For
// example, seed 'a' (97) gives 97, 104, 111, and so on. The same size and seed always give the
// same bytes, which the entity tag checks rely on. Different seeds give different contents, so the
// tests can tell two versions of an object apart.
QByteArray someBytes(int size, char seed)
{
    // Qt::Uninitialized skips the zero fill, because the loop below writes every byte anyway.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

// Every file below the data folder's storage folder (objects and their metadata).
int storedFileCount(const TestServer &server)
{
    // Counts data and metadata files together across all nested folders. Tests take this count
    // before a refused or partial operation and compare it afterwards, so any file written or
    // deleted on the side shows up as a difference.
    int count = 0;
    QDirIterator it(server.dataDir() + "/storage", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// The body's storage error status ("409", "404", ...).
QString bodyStatus(const HttpResult &result)
{
    // Storage errors come back with HTTP 400, and the real status sits as a string in the body. If
    // the body is not a JSON object or has no statusCode, this returns an empty string, so the
    // comparison fails instead of crashing.
    return result.json().object().value("statusCode").toString();
}

// One request written byte for byte, so the path reaches the server exactly as given.
struct RawAnswer {
    // Stays 0 when the connection failed or the answer had no parsable status line, so any
    // expected status comparison then fails.
    int status = 0;
    QByteArray body;
};
// Writes the request line by hand with "Connection: close", so encoded dots, double slashes and
// percent escapes reach the server exactly as written. Reading stops when the server closes the
// connection, when a read waits 10 s with nothing arriving, or when the Content-Length body is
// complete.
RawAnswer rawRequest(const QUrl &base, const QByteArray &method, const QByteArray &path,
    const Headers &headers, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    // An unreachable server yields a default answer with status 0 rather than an error.
    if (!socket.waitForConnected(10000))
        return {};
    // Content-Length is always sent, even as 0 for a GET, so the server never waits for a body
    // that is not coming.
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: " + base.authority().toLatin1()
        + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    QByteArray answer;
    // Each pass appends whatever has arrived, then checks whether the headers and the full body
    // are in yet.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) {
        answer += socket.readAll();
        // Stop once the whole body (by Content-Length) is in.
        const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
        // Until the blank line ending the headers has arrived, nothing can be measured, so keep
        // reading.
        if (headerEnd < 0)
            continue;
        const QByteArray head = answer.left(headerEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        if (at >= 0) {
            const qsizetype lineEnd = head.indexOf("\r\n", at);
            // 15 is the length of "content-length:". For "content-length: 42\r\n" the slice is "
            // 42", trimmed and parsed as 42. With no line end after it, mid(-1) takes the rest of
            // the header.
            const qint64 length
                = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toLongLong();
            // answer.size() - headerEnd - 4 is the number of body bytes received after the
            // "\r\n\r\n". Once that reaches the declared length, the answer is complete. Without a
            // Content-Length header, reading goes on until the connection closes.
            if (answer.size() - headerEnd - 4 >= length)
                break;
        }
    }
    // Collects bytes that arrived after the last wait, for example when the loop ended because the
    // socket closed.
    answer += socket.readAll();
    RawAnswer result;
    // "HTTP/1.1 200 OK" splits on spaces into three parts, and the second one is the numeric
    // status.
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2)
        result.status = statusLine.at(1).toInt();
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    // The body is everything after the blank line, taken as is, with no transfer-encoding
    // decoding.
    if (headerEnd >= 0)
        result.body = answer.mid(headerEnd + 4);
    return result;
}

} // namespace

// Qt Test runs the private slots in declaration order against one server started in initTestCase.
// Objects therefore pile up across tests, and each test uses its own object names, with x-upsert
// where a name could already exist, so earlier tests do not disturb later ones.
class TstStorageApi : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    // Bearer token and user id of the first signed-in user. The id is also that user's folder name
    // in the bucket.
    QString m_tokenA;
    QString m_userA;
    // The same pair for the second user, whose folder and token are used to test access across
    // users.
    QString m_tokenB;
    QString m_userB;

    // Starts from the server's headers for the token, then appends Content-Type and the extras.
    // Appending keeps any earlier header of the same name instead of replacing it.
    Headers uploadHeaders(
        const QString &token, const QByteArray &contentType, const Headers &extra = {}) const
    {
        Headers headers = m_server->headers(token);
        headers.append({"Content-Type", contentType});
        headers.append(extra);
        return headers;
    }
    // Sends to /storage/v1/object/photos/{name}. Method and x-upsert decide between create,
    // replace and refuse, as duplicatesAndReplacement shows. The content type defaults to
    // image/jpeg.
    HttpResult upload(const QByteArray &method, const QString &name, const QByteArray &bytes,
        const QString &token, const Headers &extra = {},
        const QByteArray &contentType = "image/jpeg")
    {
        return m_server->send(method, "/storage/v1/object/photos/" + name, bytes,
            uploadHeaders(token, contentType, extra));
    }
    // Reads from the public address, sending only the headers given, so by default the read
    // carries no key and no token.
    HttpResult get(const QString &name, const Headers &headers = {})
    {
        return m_server->send("GET", "/storage/v1/object/public/photos/" + name, {}, headers);
    }
    // The removal of storage-js: DELETE /object/{bucket} with {"prefixes": [...]}.
    HttpResult removeRaw(
        const QByteArray &body, const QString &token, const QString &bucket = "photos")
    {
        // Takes the body verbatim, so the bad-body tests can send malformed JSON that remove()
        // could not produce.
        Headers headers = m_server->headers(token);
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return m_server->send("DELETE", "/storage/v1/object/" + bucket, body, headers);
    }
    HttpResult remove(const QStringList &names, const QString &token)
    {
        // Builds {"prefixes":[...]} in compact form and keeps the order of names, which the
        // removal answer must follow.
        const QJsonObject body{{"prefixes", QJsonArray::fromStringList(names)}};
        return removeRaw(QJsonDocument(body).toJson(QJsonDocument::Compact), token);
    }
    // "A/x" and "B/x" stand for a name in anna's and bertil's folder.
    QString named(const QString &name) const
    {
        if (name.startsWith("A/"))
            return m_userA + name.mid(1);
        if (name.startsWith("B/"))
            return m_userB + name.mid(1);
        return name;
    }
    QString tokenOf(const QString &who) const
    {
        // Any other value, such as "anon", gives an empty token, which stands for an anonymous
        // request.
        return who == "A" ? m_tokenA : (who == "B" ? m_tokenB : QString());
    }
    // True when an object answers its public address as a missing one does.
    bool isGone(const QString &name)
    {
        const HttpResult read = get(name);
        return read.status == 400 && bodyStatus(read) == "404"
            && read.json().object().value("code").toString() == "NoSuchKey";
    }

private slots:
    // The 64 KiB (65536 byte) upload limit set here is the boundary that sizeLimit tests at 65536
    // and 65537 bytes.
    void initTestCase()
    {
        server::ServerOptions options;
        options.maxUploadBytes = 64 * 1024;
        m_server = std::make_unique<TestServer>(options);
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        // Two separate sign-ins give two users whose ids must differ, or the cross-folder tests
        // would prove nothing.
        const QJsonObject a = m_server->signIn("anna@example.com");
        const QJsonObject b = m_server->signIn("bertil@example.com");
        m_tokenA = a.value("access_token").toString();
        m_userA = a.value("user").toObject().value("id").toString();
        m_tokenB = b.value("access_token").toString();
        m_userB = b.value("user").toObject().value("id").toString();
        QVERIFY(!m_tokenA.isEmpty() && !m_userA.isEmpty());
        QVERIFY(!m_tokenB.isEmpty() && m_userA != m_userB);
    }

    // The upload carries cache-control "3600", which must come back as "max-age=3600". The
    // answer's Key is prefixed with the bucket name. The public read succeeds without any
    // credentials.
    void uploadAndPublicRead()
    {
        const QString name = m_userA + "/1746099296123.jpg";
        const QByteArray bytes = someBytes(5000, 'a');
        const HttpResult put = upload(
            "POST", name, bytes, m_tokenA, {{"x-upsert", "true"}, {"cache-control", "3600"}});
        QCOMPARE(put.status, 200);
        const QJsonObject answer = put.json().object();
        QCOMPARE(answer.value("Key").toString(), "photos/" + name);
        QVERIFY(!answer.value("Id").toString().isEmpty());

        const HttpResult read = get(name); // no apikey, no Authorization
        QCOMPARE(read.status, 200);
        QCOMPARE(read.body, bytes);
        QCOMPARE(read.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(read.header("Cache-Control"), QByteArray("max-age=3600"));
        QCOMPARE(read.header("Content-Length"), QByteArray::number(bytes.size()));
        const QByteArray etag = read.header("ETag");
        // The entity tag must be a quoted string with at least one character between the quotes.
        QVERIFY2(etag.size() > 2 && etag.startsWith('"') && etag.endsWith('"'), etag.constData());
        // Last-Modified must parse in the HTTP date form with English day and month names, which
        // the C locale provides regardless of the machine's language.
        const QDateTime modified = QLocale::c().toDateTime(
            QString::fromLatin1(read.header("Last-Modified")), "ddd, dd MMM yyyy hh:mm:ss 'GMT'");
        QVERIFY2(modified.isValid(), read.header("Last-Modified").constData());
    }

    // A bare number becomes max-age=N. Values that already contain directives are served
    // unchanged. A missing header is served as "no-cache".
    void cacheControl_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("seconds") << QByteArray("3600") << QByteArray("max-age=3600");
        QTest::newRow("max-age as sent") << QByteArray("max-age=60") << QByteArray("max-age=60");
        QTest::newRow("other directives")
            << QByteArray("public, max-age=10") << QByteArray("public, max-age=10");
        QTest::newRow("absent") << QByteArray() << QByteArray("no-cache");
    }
    void cacheControl()
    {
        QFETCH(QByteArray, sent);
        // Each row stores its own object: the tag "max-age as sent" becomes
        // "cache-max-age-as-sent.jpg".
        const QString name = m_userA + "/cache-"
            + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".jpg";
        Headers extra{{"x-upsert", "true"}};
        if (!sent.isEmpty())
            extra.append({"cache-control", sent});
        // x-upsert true lets the test run again against leftover data without running into
        // Duplicate.
        QCOMPARE(upload("POST", name, "x", m_tokenA, extra).status, 200);
        QTEST(get(name).header("Cache-Control"), "served");
    }

    // Covers the three outcomes for an existing name: refused, replaced in place keeping its Id,
    // and replaced by PUT.
    void duplicatesAndReplacement()
    {
        const QString name = m_userA + "/dup.jpg";
        const QByteArray first = someBytes(300, 'f');
        const HttpResult created = upload("POST", name, first, m_tokenA);
        QCOMPARE(created.status, 200);
        const QString id = created.json().object().value("Id").toString();
        const QByteArray firstEtag = get(name).header("ETag");

        // Without x-upsert (or with x-upsert false) an existing name is refused and kept.
        for (const Headers &extra : {Headers{}, Headers{{"x-upsert", "false"}}}) {
            const HttpResult again = upload("POST", name, "other", m_tokenA, extra);
            QCOMPARE(again.status, 400);
            const QJsonObject error = again.json().object();
            QCOMPARE(error.value("statusCode").toString(), QStringLiteral("409"));
            QCOMPARE(error.value("error").toString(), QStringLiteral("Duplicate"));
            QCOMPARE(
                error.value("message").toString(), QStringLiteral("The resource already exists"));
            QCOMPARE(get(name).body, first);
        }

        // x-upsert true replaces; the object keeps its id, the entity tag follows the bytes.
        const QByteArray second = someBytes(400, 's');
        // The value "TRUE" in upper case must count as true. The new content type replaces the old
        // one.
        const HttpResult replaced
            = upload("POST", name, second, m_tokenA, {{"x-upsert", "TRUE"}}, "image/png");
        QCOMPARE(replaced.status, 200);
        QCOMPARE(replaced.json().object().value("Id").toString(), id);
        const HttpResult read = get(name);
        QCOMPARE(read.body, second);
        QCOMPARE(read.header("Content-Type"), QByteArray("image/png"));
        QVERIFY(read.header("ETag") != firstEtag);

        // PUT replaces without x-upsert, and creates a missing object.
        QCOMPARE(upload("PUT", name, first, m_tokenA).status, 200);
        QCOMPARE(get(name).body, first);
        QCOMPARE(get(name).header("ETag"), firstEtag);
        // PUT on a name that does not exist yet creates it instead of failing.
        const QString fresh = m_userA + "/put-created.jpg";
        QCOMPARE(upload("PUT", fresh, second, m_tokenA).status, 200);
        QCOMPARE(get(fresh).body, second);
    }

    void conditionalRead()
    {
        const QString name = m_userA + "/etag.jpg";
        QCOMPARE(upload("POST", name, someBytes(100, 'e'), m_tokenA, {{"x-upsert", "true"}}).status,
            200);
        const HttpResult first = get(name);
        const QByteArray etag = first.header("ETag");
        const QByteArray lastModified = first.header("Last-Modified");

        struct Case {
            Headers headers;
            int status;
        };
        // A matching tag, its weak W/ form, a list containing it, or "*" each give 304. A foreign
        // tag gives 200. If-Modified-Since equal to Last-Modified gives 304, and an older date
        // gives 200.
        const QList<Case> cases{
            {{{"If-None-Match", etag}}, 304},
            {{{"If-None-Match", "W/" + etag}}, 304},
            {{{"If-None-Match", "\"nope\", " + etag}}, 304},
            {{{"If-None-Match", "*"}}, 304},
            {{{"If-None-Match", "\"nope\""}}, 200},
            {{{"If-Modified-Since", lastModified}}, 304},
            {{{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 200},
            // If-None-Match decides when both are present.
            {{{"If-None-Match", "\"nope\""}, {"If-Modified-Since", lastModified}}, 200},
        };
        // Every case reads the same stored object, so the expected results depend only on the
        // headers sent.
        for (const Case &c : cases) {
            const HttpResult read = get(name, c.headers);
            QCOMPARE(read.status, c.status);
            // A 304 carries no body but still repeats the current entity tag.
            if (c.status == 304) {
                QVERIFY(read.body.isEmpty());
                QCOMPARE(read.header("ETag"), etag);
            }
        }

        // After a replacement the old tag no longer matches.
        QCOMPARE(upload("POST", name, someBytes(100, 'E'), m_tokenA, {{"x-upsert", "true"}}).status,
            200);
        // New bytes give a new tag, so the tag fetched before the replacement no longer counts as
        // a match.
        QCOMPARE(get(name, {{"If-None-Match", etag}}).status, 200);
    }

    // 64*1024+1 = 65537 is one byte over the configured limit. It is refused with a real HTTP 413,
    // unlike most storage errors, which travel inside a 400. No file is left behind.
    void sizeLimit()
    {
        const int before = storedFileCount(*m_server);
        const QString name = m_userA + "/big.jpg";
        const HttpResult tooBig = upload("POST", name, someBytes(64 * 1024 + 1, 'b'), m_tokenA);
        QCOMPARE(tooBig.status, 413);
        QCOMPARE(bodyStatus(tooBig), QStringLiteral("413"));
        QCOMPARE(
            tooBig.json().object().value("error").toString(), QStringLiteral("Payload too large"));
        QCOMPARE(storedFileCount(*m_server), before);
        QCOMPARE(bodyStatus(get(name)), QStringLiteral("404"));

        // Replacing an existing object with an oversized body keeps the old one.
        QCOMPARE(upload("POST", name, "small", m_tokenA).status, 200);
        // An oversized PUT over an existing object must leave the earlier "small" bytes in place.
        QCOMPARE(upload("PUT", name, someBytes(64 * 1024 + 1, 'b'), m_tokenA).status, 413);
        QCOMPARE(get(name).body, QByteArray("small"));

        // Exactly 65536 bytes is accepted, so the limit includes its own value.
        QCOMPARE(upload("POST", m_userA + "/exact.jpg", someBytes(64 * 1024, 'x'), m_tokenA).status,
            200);
    }

    // A zero-length upload is refused with 400 and creates no object.
    void emptyBody()
    {
        const HttpResult empty = upload("POST", m_userA + "/empty.jpg", {}, m_tokenA);
        QCOMPARE(empty.status, 400);
        QCOMPARE(bodyStatus(empty), QStringLiteral("400"));
        QCOMPARE(bodyStatus(get(m_userA + "/empty.jpg")), QStringLiteral("404"));
    }

    // Every name sits inside user A's folder. Rows are refused for parent or current segments in
    // plain or percent-encoded form, empty segments, backslashes, control bytes, non-ASCII,
    // invalid UTF-8, a literal percent (%25), a 256-character segment, or a whole name built from
    // six 200-character segments plus "x", which is 1207 characters in all.
    void objectNames_data()
    {
        QTest::addColumn<QByteArray>("rest"); // what follows "{userId}/" in the raw request path
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QByteArray("plain.jpg") << true;
        QTest::newRow("encoded space") << QByteArray("with%20space.jpg") << true;
        QTest::newRow("nested folder") << QByteArray("a/b/c.jpg") << true;
        QTest::newRow("parent segment") << QByteArray("../x.jpg") << false;
        QTest::newRow("encoded parent") << QByteArray("%2E%2E/x.jpg") << false;
        QTest::newRow("encoded slash and parent") << QByteArray("a%2F..%2F..%2Fx.jpg") << false;
        QTest::newRow("current segment") << QByteArray("./x.jpg") << false;
        QTest::newRow("empty segment") << QByteArray("a//x.jpg") << false;
        QTest::newRow("trailing slash") << QByteArray("a/") << false;
        QTest::newRow("backslash") << QByteArray("a%5C..%5Cx.jpg") << false;
        QTest::newRow("nul") << QByteArray("a%00.jpg") << false;
        QTest::newRow("control character") << QByteArray("a%0D%0Ab.jpg") << false;
        QTest::newRow("non-ascii") << QByteArray("%C3%A4lg.jpg") << false;
        QTest::newRow("broken utf-8") << QByteArray("%FF.jpg") << false;
        QTest::newRow("percent sign") << QByteArray("100%25.jpg") << false;
        QTest::newRow("segment too long") << QByteArray(256, 'a') << false;
        QTest::newRow("name too long")
            << QByteArray(QByteArray(200, 'a') + '/').repeated(6) + "x" << false;
    }
    // Sends through rawRequest for both the upload and the read, so the encoded forms in the rows
    // are what the server sees.
    void objectNames()
    {
        QFETCH(QByteArray, rest);
        QFETCH(bool, accepted);
        const int before = storedFileCount(*m_server);
        // The row's bytes are appended after the user folder without any encoding or
        // normalisation.
        const QByteArray path = "/storage/v1/object/photos/" + m_userA.toLatin1() + '/' + rest;
        const RawAnswer answer = rawRequest(m_server->baseUrl(), "POST", path,
            uploadHeaders(m_tokenA, "image/jpeg", {{"x-upsert", "true"}}), "bytes");
        if (accepted) {
            QCOMPARE(answer.status, 200);
            // The public read uses the same raw suffix, so an encoded name such as
            // "with%20space.jpg" must reach the object stored by the upload.
            const QByteArray publicPath
                = "/storage/v1/object/public/photos/" + m_userA.toLatin1() + '/' + rest;
            const RawAnswer read = rawRequest(m_server->baseUrl(), "GET", publicPath, {}, {});
            QCOMPARE(read.status, 200);
            QCOMPARE(read.body, QByteArray("bytes"));
        } else {
            // A refused name answers 400 with statusCode "400" and code "InvalidKey", and the file
            // count must not change.
            QCOMPARE(answer.status, 400);
            const QJsonObject error = QJsonDocument::fromJson(answer.body).object();
            QCOMPARE(error.value("statusCode").toString(), QStringLiteral("400"));
            QCOMPARE(error.value("code").toString(), QStringLiteral("InvalidKey"));
            QCOMPARE(storedFileCount(*m_server), before);
            // Nothing outside the storage folder appeared either.
            QVERIFY(!QFile::exists(m_server->dataDir() + "/x.jpg"));
            QVERIFY(!QFile::exists(m_server->dataDir() + "/storage/x.jpg"));
        }
    }

    // An empty status means the upload is expected to succeed. Otherwise it is the expected body
    // statusCode.
    void ownFolderOnly_data()
    {
        QTest::addColumn<QString>("who"); // "A", "B" or "anon"
        QTest::addColumn<QString>("where"); // "A" (anna's folder), "B" or "root"
        QTest::addColumn<QString>("status");
        QTest::newRow("own folder") << "A"
                                    << "A"
                                    << "";
        QTest::newRow("another user's folder") << "B"
                                               << "A"
                                               << "403";
        QTest::newRow("outside any folder") << "A"
                                            << "root"
                                            << "403";
        QTest::newRow("anonymous") << "anon"
                                   << "A"
                                   << "403";
    }
    void ownFolderOnly()
    {
        QFETCH(QString, who);
        QFETCH(QString, where);
        QFETCH(QString, status);
        // "anon" maps to an empty token.
        const QString token = who == "A" ? m_tokenA : (who == "B" ? m_tokenB : QString());
        // "root" gives an empty folder, so the name sits at the bucket root, outside every user
        // folder.
        const QString folder
            = where == "A" ? m_userA + "/" : (where == "B" ? m_userB + "/" : QString());
        // The name includes the uploader, so rows writing into the same folder do not collide.
        const QString name = folder + "owner-" + who + ".jpg";
        const HttpResult result = upload("POST", name, "mine", token, {{"x-upsert", "true"}});
        if (status.isEmpty()) {
            QCOMPARE(result.status, 200);
            return;
        }
        QCOMPARE(result.status, 400);
        QCOMPARE(bodyStatus(result), status);
        QCOMPARE(result.json().object().value("code").toString(), QStringLiteral("AccessDenied"));
        // A refused upload must leave nothing readable under that name.
        QCOMPARE(bodyStatus(get(name)), QStringLiteral("404"));
    }

    // User B must not overwrite an object in user A's folder, either by PUT or by POST with
    // x-upsert. User A's bytes must stay.
    void replacingAnotherUsersObject()
    {
        const QString name = m_userA + "/keep.jpg";
        QCOMPARE(upload("POST", name, "anna's", m_tokenA).status, 200);
        QCOMPARE(bodyStatus(upload("PUT", name, "bertil's", m_tokenB)), QStringLiteral("403"));
        QCOMPARE(bodyStatus(upload("POST", name, "bertil's", m_tokenB, {{"x-upsert", "true"}})),
            QStringLiteral("403"));
        QCOMPARE(get(name).body, QByteArray("anna's"));
    }

    // The request is built by hand without m_server->headers(), so it lacks the key that helper
    // adds. That gives a real 401, while a bad token only gives a 403 inside a 400.
    void keysAndTokens()
    {
        const QString name = m_userA + "/keys.jpg";
        // No apikey: the gateway's 401.
        const HttpResult noKey = m_server->send("POST", "/storage/v1/object/photos/" + name, "x",
            {{"Authorization", "Bearer " + m_tokenA.toLatin1()}, {"Content-Type", "image/jpeg"}});
        QCOMPARE(noKey.status, 401);
        // A forged token.
        QString forged = m_tokenA;
        // Swaps the second-to-last character between 'A' and 'B', which always changes it, so the
        // token stays well formed but no longer matches.
        forged[forged.size() - 2] = forged.at(forged.size() - 2) == 'A' ? 'B' : 'A';
        const HttpResult bad = upload("POST", name, "x", forged);
        QCOMPARE(bad.status, 400);
        QCOMPARE(bodyStatus(bad), QStringLiteral("403"));
        QCOMPARE(bodyStatus(get(name)), QStringLiteral("404"));
    }

    // An unknown bucket gives "Bucket not found" both for uploads and for public reads. A missing
    // object in a known bucket gives the NoSuchKey body as JSON. The local named upload hides the
    // member function of the same name inside this test.
    void unknownBucketAndObject()
    {
        const HttpResult upload
            = m_server->send("POST", "/storage/v1/object/videos/" + m_userA + "/x.mp4", "x",
                uploadHeaders(m_tokenA, "video/mp4"));
        QCOMPARE(upload.status, 400);
        QCOMPARE(bodyStatus(upload), QStringLiteral("404"));
        QCOMPARE(
            upload.json().object().value("error").toString(), QStringLiteral("Bucket not found"));

        const HttpResult read
            = m_server->send("GET", "/storage/v1/object/public/videos/" + m_userA + "/x.mp4");
        QCOMPARE(read.status, 400);
        QCOMPARE(
            read.json().object().value("error").toString(), QStringLiteral("Bucket not found"));

        const HttpResult missing = get(m_userA + "/never-uploaded.jpg");
        QCOMPARE(missing.status, 400);
        const QJsonObject error = missing.json().object();
        QCOMPARE(error.value("statusCode").toString(), QStringLiteral("404"));
        QCOMPARE(error.value("code").toString(), QStringLiteral("NoSuchKey"));
        QCOMPARE(error.value("error").toString(), QStringLiteral("not_found"));
        QCOMPARE(error.value("message").toString(), QStringLiteral("Object not found"));
        QVERIFY(missing.header("Content-Type").startsWith("application/json"));
    }

    // The form's cacheControl field sets max-age=3600, and the file part's own Content-Type
    // (image/png) is what gets served, not the multipart request type. A body with no closing
    // boundary is refused with 400.
    void multipartUpload()
    {
        const QString name = m_userA + "/form.png";
        const QByteArray bytes = someBytes(2000, 'm');
        // Parts are separated by "--b0undary" and the body ends with "--b0undary--". The file
        // bytes sit between the part headers and the final CRLF.
        const QByteArray body
            = "--b0undary\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n"
              "--b0undary\r\nContent-Disposition: form-data; name=\"\"; filename=\"form.png\"\r\n"
              "Content-Type: image/png\r\n\r\n"
            + bytes + "\r\n--b0undary--\r\n";
        const HttpResult result
            = upload("POST", name, body, m_tokenA, {}, "multipart/form-data; boundary=b0undary");
        QCOMPARE(result.status, 200);
        const HttpResult read = get(name);
        QCOMPARE(read.body, bytes);
        QCOMPARE(read.header("Content-Type"), QByteArray("image/png"));
        QCOMPARE(read.header("Cache-Control"), QByteArray("max-age=3600"));

        const HttpResult broken = upload("POST", m_userA + "/broken-form.png", "--x\r\nnothing",
            m_tokenA, {}, "multipart/form-data; boundary=x");
        QCOMPARE(broken.status, 400);
        QCOMPARE(bodyStatus(broken), QStringLiteral("400"));
    }

    // After the server restarts, the bytes, entity tag and cache-control must all be served
    // unchanged, so both content and metadata have to survive a restart.
    void objectsOutliveRestart()
    {
        const QString name = m_userA + "/kept.jpg";
        const QByteArray bytes = someBytes(1234, 'k');
        QCOMPARE(upload("POST", name, bytes, m_tokenA, {{"cache-control", "60"}}).status, 200);
        const QByteArray etag = get(name).header("ETag");
        QVERIFY(m_server->restart());
        const HttpResult read = get(name);
        QCOMPARE(read.status, 200);
        QCOMPARE(read.body, bytes);
        QCOMPARE(read.header("ETag"), etag);
        QCOMPARE(read.header("Cache-Control"), QByteArray("max-age=60"));
    }

    // Each row stores some objects as their folder owner, asks a user to remove a list, and lists
    // which names the answer must report. Foreign, missing, folder-only and outside names are
    // skipped quietly rather than failing the request. A repeated name is reported once.
    void removal_data()
    {
        QTest::addColumn<QString>("who"); // "A", "B" or "anon" (the key as bearer)
        QTest::addColumn<QStringList>("stored"); // uploaded by their folder's owner first
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("removed"); // the answer, in the order asked

        QTest::newRow("own photo and thumbnail") << "A" << QStringList{"A/r1.jpg", "A/r1_thumb.jpg"}
                                                 << QStringList{"A/r1.jpg", "A/r1_thumb.jpg"}
                                                 << QStringList{"A/r1.jpg", "A/r1_thumb.jpg"};
        QTest::newRow("nested own name")
            << "A" << QStringList{"A/deep/r2.mp4"} << QStringList{"A/deep/r2.mp4"}
            << QStringList{"A/deep/r2.mp4"};
        QTest::newRow("another user's object kept")
            << "B" << QStringList{"A/r3.jpg"} << QStringList{"A/r3.jpg"} << QStringList{};
        QTest::newRow("own, foreign and missing")
            << "B" << QStringList{"B/r4.jpg", "A/r4.jpg"}
            << QStringList{"A/r4.jpg", "B/r4-missing.jpg", "B/r4.jpg"} << QStringList{"B/r4.jpg"};
        QTest::newRow("missing object")
            << "A" << QStringList{} << QStringList{"A/r5-never.jpg"} << QStringList{};
        QTest::newRow("a folder name is not its contents")
            << "A" << QStringList{"A/r6/in.jpg"} << QStringList{"A/r6"} << QStringList{};
        QTest::newRow("name repeated")
            << "A" << QStringList{"A/r7.jpg"} << QStringList{"A/r7.jpg", "A/r7.jpg"}
            << QStringList{"A/r7.jpg"};
        QTest::newRow("name outside every folder")
            << "A" << QStringList{} << QStringList{"r8.jpg"} << QStringList{};
        QTest::newRow("anonymous")
            << "anon" << QStringList{"A/r9.jpg"} << QStringList{"A/r9.jpg"} << QStringList{};
    }
    void removal()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, removed);
        // Maps each full name to the Id its upload returned, so each answer entry's id can be
        // checked against the object it removed.
        QHash<QString, QString> ids;
        for (const QString &name : std::as_const(stored)) {
            // name.left(1) is "A" or "B", so each object is uploaded by the owner of its folder.
            const HttpResult put = upload("POST", named(name), someBytes(200, 'r'),
                tokenOf(name.left(1)), {{"x-upsert", "true"}});
            QCOMPARE(put.status, 200);
            ids.insert(named(name), put.json().object().value("Id").toString());
        }
        const int before = storedFileCount(*m_server);
        QStringList names;
        for (const QString &name : std::as_const(asked))
            names << named(name);

        const HttpResult answer = remove(names, tokenOf(who));
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.json().isArray());
        QStringList answered;
        // Each answer entry must name the photos bucket and carry the id from upload. Any entry
        // not in ids looks up an empty id and fails the comparison.
        for (const QJsonValue &value : answer.json().array()) {
            const QJsonObject object = value.toObject();
            answered << object.value("name").toString();
            QCOMPARE(object.value("bucket_id").toString(), QStringLiteral("photos"));
            QCOMPARE(object.value("id").toString(), ids.value(object.value("name").toString()));
        }
        QStringList expected;
        for (const QString &name : std::as_const(removed))
            expected << named(name);
        QCOMPARE(answered, expected);

        // What was removed no longer serves, its metadata and bytes files are gone; everything
        // else is still there.
        QCOMPARE(storedFileCount(*m_server), before - 2 * int(expected.size()));
        // Only stored names are checked. Names that were asked for but never stored have nothing
        // to read back.
        for (const QString &name : std::as_const(stored)) {
            if (expected.contains(named(name)))
                QVERIFY2(isGone(named(name)), qPrintable(name));
            else
                QCOMPARE(get(named(name)).status, 200);
        }
    }

    // After removal a plain POST without x-upsert succeeds, so nothing blocks the name. Removing
    // the new object reports 1 entry, and removing it again reports 0.
    void removedNameCanBeUsedAgain()
    {
        const QString name = m_userA + "/again.jpg";
        QCOMPARE(upload("POST", name, "first", m_tokenA).status, 200);
        QCOMPARE(remove({name}, m_tokenA).json().array().size(), 1);
        // A plain create (no x-upsert) succeeds: nothing of the old object is left behind.
        QCOMPARE(upload("POST", name, "second", m_tokenA).status, 200);
        QCOMPARE(get(name).body, QByteArray("second"));
        // And the removal of an already removed object removes nothing more.
        QCOMPARE(remove({name}, m_tokenA).json().array().size(), 1);
        QCOMPARE(remove({name}, m_tokenA).json().array().size(), 0);
    }

    // Every bad body also names a removable object ({kept}), so a refusal shows the whole request
    // is rejected before anything is removed. Structural faults give InvalidRequest. Bad names
    // give InvalidKey.
    void removalBadBodies_data()
    {
        QTest::addColumn<QByteArray>("body"); // "{kept}" stands for a removable name of anna's
        QTest::addColumn<QString>("code");

        QTest::newRow("not json") << QByteArray("prefixes=a") << "InvalidRequest";
        QTest::newRow("empty body") << QByteArray() << "InvalidRequest";
        QTest::newRow("array, not object") << QByteArray("[\"{kept}\"]") << "InvalidRequest";
        QTest::newRow("no prefixes") << QByteArray("{\"paths\":[\"{kept}\"]}") << "InvalidRequest";
        QTest::newRow("prefixes a string")
            << QByteArray("{\"prefixes\":\"{kept}\"}") << "InvalidRequest";
        QTest::newRow("prefixes null") << QByteArray("{\"prefixes\":null}") << "InvalidRequest";
        QTest::newRow("empty list") << QByteArray("{\"prefixes\":[]}") << "InvalidRequest";
        QTest::newRow("a number among names")
            << QByteArray("{\"prefixes\":[\"{kept}\",7]}") << "InvalidRequest";
        QTest::newRow("a null among names")
            << QByteArray("{\"prefixes\":[\"{kept}\",null]}") << "InvalidRequest";
        // One kept name plus 1000 generated ones gives 1001 names.
        QByteArray many = "{\"prefixes\":[\"{kept}\"";
        for (int i = 0; i < 1000; ++i)
            many += ",\"x" + QByteArray::number(i) + "\"";
        QTest::newRow("more than a thousand names") << many + "]}"
                                                    << "InvalidRequest";
        // Names are checked as upload names are, before anything is removed.
        QTest::newRow("parent segment")
            << QByteArray("{\"prefixes\":[\"{kept}\",\"../../victim.txt\"]}") << "InvalidKey";
        QTest::newRow("parent inside own folder")
            << QByteArray("{\"prefixes\":[\"{kept}\",\"{user}/../victim.txt\"]}") << "InvalidKey";
        QTest::newRow("absolute") << QByteArray("{\"prefixes\":[\"{kept}\",\"/etc/passwd\"]}")
                                  << "InvalidKey";
        QTest::newRow("empty segment")
            << QByteArray("{\"prefixes\":[\"{kept}\",\"{user}//x.jpg\"]}") << "InvalidKey";
        QTest::newRow("empty name")
            << QByteArray("{\"prefixes\":[\"{kept}\",\"\"]}") << "InvalidKey";
        // In JSON the C++ "\\\\" becomes "\\", which decodes to a single backslash, so the name is
        // {user}\..\x.
        QTest::newRow("backslash")
            << QByteArray("{\"prefixes\":[\"{kept}\",\"{user}\\\\..\\\\x\"]}") << "InvalidKey";
        QTest::newRow("nul") << QByteArray("{\"prefixes\":[\"{kept}\",\"{user}/x\\u0000.jpg\"]}")
                             << "InvalidKey";
        QTest::newRow("non-ascii")
            << QByteArray("{\"prefixes\":[\"{kept}\",\"{user}/\\u00e4.jpg\"]}") << "InvalidKey";
    }
    void removalBadBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        const QString kept = m_userA + "/bad-body.jpg";
        QCOMPARE(upload("POST", kept, "kept", m_tokenA, {{"x-upsert", "true"}}).status, 200);
        // A file directly in the data folder, outside the storage folder, which must still exist
        // after every refused body.
        QFile victim(m_server->dataDir() + "/victim.txt");
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("outside the bucket");
        victim.close();
        const int before = storedFileCount(*m_server);

        // Rows without placeholders pass through unchanged. Replacing them here puts the real user
        // id into the bodies.
        body.replace("{kept}", kept.toUtf8());
        body.replace("{user}", m_userA.toUtf8());
        const HttpResult answer = removeRaw(body, m_tokenA);
        QCOMPARE(answer.status, 400);
        const QJsonObject error = answer.json().object();
        QCOMPARE(error.value("statusCode").toString(), QStringLiteral("400"));
        QCOMPARE(error.value("code").toString(), code);
        QVERIFY(!error.value("message").toString().isEmpty());

        QCOMPARE(get(kept).body, QByteArray("kept"));
        QCOMPARE(storedFileCount(*m_server), before);
        QVERIFY(QFile::exists(m_server->dataDir() + "/victim.txt"));
    }

    // Each refusal targets the same stored object, which must still hold "kept" at the end.
    void removalRefusals()
    {
        const QString name = m_userA + "/refused.jpg";
        QCOMPARE(upload("POST", name, "kept", m_tokenA, {{"x-upsert", "true"}}).status, 200);
        // A valid body naming the user's own object, so only the missing key, the bad token or the
        // wrong bucket causes each refusal.
        const QByteArray body = QJsonDocument(
            QJsonObject{{"prefixes",
                QJsonArray{name}}}).toJson(QJsonDocument::Compact);

        // No apikey: the gateway's 401.
        const HttpResult noKey = m_server->send("DELETE", "/storage/v1/object/photos", body,
            {{"Authorization", "Bearer " + m_tokenA.toLatin1()},
                {"Content-Type", "application/json"}});
        QCOMPARE(noKey.status, 401);

        // A forged token and an expired one: storage's 403.
        QString forged = m_tokenA;
        // Same one-character swap as in keysAndTokens.
        forged[forged.size() - 2] = forged.at(forged.size() - 2) == 'A' ? 'B' : 'A';
        const HttpResult bad = removeRaw(body, forged);
        QCOMPARE(bad.status, 400);
        QCOMPARE(bodyStatus(bad), QStringLiteral("403"));

        // Another bucket.
        const HttpResult bucket = removeRaw(body, m_tokenA, "videos");
        QCOMPARE(bucket.status, 400);
        QCOMPARE(bodyStatus(bucket), QStringLiteral("404"));
        QCOMPARE(
            bucket.json().object().value("error").toString(), QStringLiteral("Bucket not found"));

        QCOMPARE(get(name).body, QByteArray("kept"));
    }

    // Removes a single object by DELETE on its full path. Every object lives in user A's folder.
    // Any refusal, whether foreign, anonymous or missing, answers with the same 404 body.
    void removeOneObject_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("owner"); // "" for an object never stored
        QTest::addColumn<bool>("removed");
        QTest::newRow("own") << "A"
                             << "A" << true;
        QTest::newRow("another user's") << "B"
                                        << "A" << false;
        QTest::newRow("anonymous") << "anon"
                                   << "A" << false;
        QTest::newRow("missing") << "A"
                                 << "" << false;
    }
    void removeOneObject()
    {
        QFETCH(QString, who);
        QFETCH(QString, owner);
        QFETCH(bool, removed);
        // The data tag makes each row's name distinct: "another user's" gives
        // "one-another-user's".
        const QString name
            = m_userA + "/one-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        if (!owner.isEmpty())
            QCOMPARE(
                upload("POST", name, "one", tokenOf(owner), {{"x-upsert", "true"}}).status, 200);
        const HttpResult answer = m_server->send(
            "DELETE", "/storage/v1/object/photos/" + name, {}, m_server->headers(tokenOf(who)));
        // Success answers 200 with "Successfully deleted", and the object must then read as
        // missing.
        if (removed) {
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.json().object().value("message").toString(),
                QStringLiteral("Successfully deleted"));
            QVERIFY(isGone(name));
        } else {
            QCOMPARE(answer.status, 400);
            QCOMPARE(bodyStatus(answer), QStringLiteral("404"));
            // For refused rows with a stored object, its bytes must remain.
            if (!owner.isEmpty())
                QCOMPARE(get(name).body, QByteArray("one"));
        }
    }

    // A fresh user signs in, then the server clock is moved forward by 3700 through advanceClock.
    // After that the token must be refused with a 403 in the body, and nothing may be stored.
    void expiredToken()
    {
        const QJsonObject session = m_server->signIn("cecilia@example.com");
        const QString token = session.value("access_token").toString();
        const QString user = session.value("user").toObject().value("id").toString();
        m_server->advanceClock(3700);
        const HttpResult result = upload("POST", user + "/late.jpg", "x", token);
        QCOMPARE(result.status, 400);
        QCOMPARE(bodyStatus(result), QStringLiteral("403"));
        QCOMPARE(bodyStatus(get(user + "/late.jpg")), QStringLiteral("404"));
    }

    // Last, as the test before it: the server clock moves forward.
    void removalWithExpiredToken()
    {
        // Same clock move as expiredToken, for removal. The refused removal must leave the object
        // in place. These two tests come last because m_tokenA and m_tokenB were issued earlier
        // and would meet the same advanced clock in any later test.
        const QJsonObject session = m_server->signIn("doris@example.com");
        const QString token = session.value("access_token").toString();
        const QString user = session.value("user").toObject().value("id").toString();
        const QString name = user + "/expiring.jpg";
        QCOMPARE(upload("POST", name, "kept", token).status, 200);
        m_server->advanceClock(3700);
        const HttpResult result = remove({name}, token);
        QCOMPARE(result.status, 400);
        QCOMPARE(bodyStatus(result), QStringLiteral("403"));
        QCOMPARE(get(name).body, QByteArray("kept"));
    }
};

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstStorageApi)
#include "tst_storage_api.moc"
