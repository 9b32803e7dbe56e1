// The server under hostile clients, over loopback: requests refused from their head before the
// body is read, endless heads, ambiguous framing, slow and idle connections, connection caps,
// the bearer scheme in any letter case, how stored objects are served, and data file modes.
#include "server_test_util.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>
#include <sys/stat.h>

using lykoro::server::ServerOptions;
using lykoro::test::HttpResult;
using lykoro::test::TestServer;
using namespace servertest;

namespace {

// An upper bound for an awaited event; reaching it means the event did not come.
constexpr int kWaitMs = 10000;

// An answer as RawConnection::read() cuts it from the stream; tests compare `status` directly, so
// an answer that never completed fails with 0 rather than a parse error.
struct RawAnswer {
    int status = 0; // 0: the connection ended (or nothing came) before a whole answer
    QByteArray head;
    QByteArray body;

    // Splits the head on '\n' only, so each line keeps its '\r', which trimmed() removes from both
    // name and value. The first line whose text before the first colon matches `name` in any
    // letter case wins. The status line has no colon and is skipped, and an absent header gives an
    // empty array.
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    // A body that is not a JSON object, a missing key, or a value that is not a string all give an
    // empty string. A field compared with "413" must therefore arrive as a JSON string.
    QString json(const QString &key) const
    {
        return QJsonDocument::fromJson(body).object().value(key).toString();
    }
};

// One connection written byte for byte, from a chosen loopback address.
class RawConnection {
public:
    // Binding to `from` before connecting makes the server see that loopback address as the peer,
    // which the per-address limits below depend on. A failed bind returns false without
    // connecting.
    bool open(const QUrl &base, const QString &from = QStringLiteral("127.0.0.1"))
    {
        if (!m_socket.bind(QHostAddress(from)))
            return false;
        m_socket.connectToHost(QHostAddress(base.host()), quint16(base.port()));
        return m_socket.waitForConnected(kWaitMs);
    }

    // False when the bytes could not all be handed to the system (the server has closed).
    bool write(const QByteArray &bytes)
    {
        // Once the server has closed, writing stops at once, so the flooding loops end instead of
        // queueing bytes nobody reads.
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return false;
        m_socket.write(bytes);
        // Blocks until every queued byte has left Qt's buffer. A time-out or a reset from the
        // server returns false, which callers read as the server having closed.
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(kWaitMs))
                return false;
        }
        return true;
    }

    // Whether some answer has come in (waiting at most `waitMs`).
    bool answered(int waitMs = 0)
    {
        // Waits only when nothing is buffered or pending, so the default `waitMs` of 0 is a
        // non-blocking poll. Received bytes stay in m_buffer for a later read().
        if (m_buffer.isEmpty() && m_socket.bytesAvailable() == 0)
            m_socket.waitForReadyRead(waitMs);
        m_buffer += m_socket.readAll();
        return !m_buffer.isEmpty();
    }

    // One whole answer: the head and a body of Content-Length bytes.
    RawAnswer read()
    {
        // Each pass appends what has arrived and looks for the end of the head. Once the head and
        // Content-Length body bytes are all buffered, exactly that much is cut from the front of
        // m_buffer, so a second answer on the same connection waits for the next call.
        for (;;) {
            m_buffer += m_socket.readAll();
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                RawAnswer answer;
                answer.head = m_buffer.left(end);
                // A missing or unreadable Content-Length reads as 0, so an answer without a body
                // completes as soon as its head does.
                const qint64 length = answer.header("Content-Length").toLongLong();
                if (m_buffer.size() >= end + 4 + length) {
                    // Characters 9 to 11 of the status line: "HTTP/1.1 413 Payload Too Large"
                    // gives 413.
                    answer.status = answer.head.mid(9, 3).toInt();
                    answer.body = m_buffer.mid(end + 4, length);
                    m_buffer.remove(0, end + 4 + length);
                    return answer;
                }
            }
            // When the socket has closed or nothing arrives within kWaitMs, bytes still pending
            // get one more pass. Otherwise the incomplete answer is given up with status 0.
            if (m_socket.state() != QAbstractSocket::ConnectedState
                || !m_socket.waitForReadyRead(kWaitMs)) {
                if (m_socket.bytesAvailable() > 0)
                    continue;
                return {};
            }
        }
    }

    // Whether the server ends the connection.
    bool closedByServer()
    {
        // A socket that is already unconnected counts as closed. Otherwise the server has kWaitMs
        // to end the connection.
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        return m_socket.waitForDisconnected(kWaitMs);
    }

    QAbstractSocket::SocketState state() const { return m_socket.state(); }

private:
    QTcpSocket m_socket;
    // Received bytes not yet consumed by read(), including any that answered() pulled in.
    QByteArray m_buffer;
};

// Swaps every %KEY% for the server's publishable key, so data rows can be written before any
// server exists.
QByteArray withKey(QByteArray text, const TestServer &server)
{
    return text.replace("%KEY%", server.publishableKey().toUtf8());
}

// An ordinary keyed request through the test server's own client, true only on 200. It shows other
// clients are still served while hostile connections are held.
bool normalRequestAnswered(TestServer &server)
{
    return server.send("GET", "/rest/v1/posts?select=id", {}, server.headers()).status == 200;
}

// One chunk of chunked transfer coding: the size in hex, CRLF, the bytes, CRLF. An 8192-byte piece
// starts "2000\r\n", and empty input gives "0\r\n\r\n", the closing chunk.
QByteArray chunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// The permission bits plus setuid, setgid and sticky. A failed stat gives 07777, which no expected
// mode equals, so a missing file fails its comparison.
mode_t modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 07777;
    return status.st_mode & 07777;
}

// Sets the process's umask for one scope.
class UmaskScope {
public:
    // umask() returns the previous mask, which the destructor puts back. The mask holds for the
    // whole process until then.
    explicit UmaskScope(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

// Each test function starts its own TestServer, so no state carries over between tests or data
// rows.
class TestServerHardening : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every head announces a body, mostly 400 MiB through `huge`, but no body byte is ever sent.
    // Each row names the expected status and one JSON field of the answer with its value. The rows
    // cover a missing key, a wrong key, chunked framing, other services, the key in the header or
    // the query, and per-route size limits.
    void refusedBeforeTheBody_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // 419430400 = 400 × 1024 × 1024.
        const QByteArray huge = "Content-Length: 419430400\r\n";
        QTest::newRow("no key, 400 MiB announced")
            << "POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
                + huge + "\r\n"
            << 401 << "message"
            << "No API key found in request";
        QTest::newRow("wrong key")
            << "POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\napikey: sb_publishable_nope\r\n" + huge
                + "\r\n"
            << 401 << "message"
            << "Invalid API key";
        QTest::newRow("no key, chunked") << QByteArray("POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\n"
                                                       "Transfer-Encoding: chunked\r\n\r\n")
                                         << 401 << "message"
                                         << "No API key found in request";
        QTest::newRow("no key, sign-in service")
            << "POST /auth/v1/otp HTTP/1.1\r\nHost: h\r\n" + huge + "\r\n"
            << 401 << "message"
            << "No API key found in request";
        QTest::newRow("no key, upload")
            << "POST /storage/v1/object/photos/u/a.jpg HTTP/1.1\r\nHost: h\r\n" + huge + "\r\n"
            << 401 << "message"
            << "No API key found in request";
        QTest::newRow("key, table body over its limit")
            << "POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n" + huge + "\r\n"
            << 413 << "code"
            << "54000";
        QTest::newRow("key in the query, over the limit")
            << "POST /rest/v1/posts?apikey=%KEY% HTTP/1.1\r\nHost: h\r\n" + huge + "\r\n"
            << 413 << "code"
            << "54000";
        QTest::newRow("key, upload over its limit")
            << "PUT /storage/v1/object/photos/u/a.jpg HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n"
               "Authorization: Bearer %KEY%\r\n"
                + huge + "\r\n"
            << 413 << "statusCode"
            << "413";
    }
    // Since only heads are written, the expected status can only come from judging the head. A
    // server that waited for the body would leave read() to give up after kWaitMs with status 0.
    void refusedBeforeTheBody()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(QString, field);
        QFETCH(QString, value);
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));

        // Three at once: none of them gets to send its body, so none is held in memory.
        RawConnection attackers[3];
        for (RawConnection &attacker : attackers) {
            QVERIFY(attacker.open(server.baseUrl()));
            QVERIFY(attacker.write(withKey(head, server)));
        }
        // Checked while all three connections hang mid-request, so they must not stall the server.
        QVERIFY(normalRequestAnswered(server));
        for (RawConnection &attacker : attackers) {
            const RawAnswer answer = attacker.read();
            QCOMPARE(answer.status, status);
            QCOMPARE(answer.json(field), value);
            // A refused connection must also be ended by the server, not left open with its
            // announced body unread.
            QVERIFY(attacker.closedByServer());
        }
        QVERIFY(normalRequestAnswered(server));
    }

    void chunkedBodyIsCountedAsItArrives()
    {
        ServerOptions options;
        // A 64 KiB limit keeps the flood below small.
        options.maxRequestBytes = 64 * 1024;
        TestServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));

        // Chunks well past the limit, each one small: the answer comes before the end.
        RawConnection attacker;
        QVERIFY(attacker.open(server.baseUrl()));
        QVERIFY(
            attacker.write(withKey("POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n",
                server)));
        const QByteArray piece(8 * 1024, 'x');
        qint64 sent = 0;
        // At most 4 × 64 KiB = 256 KiB in 8 KiB chunks, which is 32 chunks, with a non-blocking
        // poll for an answer before each. The closing chunk is never sent, so the 413 can only
        // come from counting chunk bytes as they arrive. A failed write means the server has
        // closed and also ends the loop.
        while (sent < 4 * options.maxRequestBytes && !attacker.answered()) {
            if (!attacker.write(chunk(piece)))
                break;
            sent += piece.size();
        }
        const RawAnswer answer = attacker.read();
        QCOMPARE(answer.status, 413);
        QCOMPARE(answer.json("code"), QString("54000"));
        QVERIFY(attacker.closedByServer());
        QVERIFY(normalRequestAnswered(server));

        // A chunked body within the limit is taken as any other.
        const User anna = signIn(server, "anna@example.com");
        const QByteArray row = json(QJsonObject{{"id", "c1"}, {"user_id", anna.id}});
        RawConnection writer;
        QVERIFY(writer.open(server.baseUrl()));
        // The row is split at byte 5 into two chunks and followed by the closing chunk. The 201
        // shows the pieces were joined back into one body.
        QVERIFY(writer.write(withKey("POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n"
                                     "Content-Type: application/json\r\nAuthorization: Bearer "
                + anna.token.toUtf8() + "\r\nTransfer-Encoding: chunked\r\n\r\n"
                + chunk(row.left(5)) + chunk(row.mid(5)) + "0\r\n\r\n",
            server)));
        QCOMPARE(writer.read().status, 201);
    }

    // Each row sends `start` and then repeats `filler` without end: one header line that keeps
    // growing, ever more header lines, or a request target that never ends.
    void endlessHeadIsCut_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("filler");
        QTest::newRow("one endless header line")
            << QByteArray("GET /rest/v1/posts HTTP/1.1\r\nHost: h\r\nX-Long: ") << QByteArray("a");
        QTest::newRow("endless header lines")
            << QByteArray("GET /rest/v1/posts HTTP/1.1\r\n") << QByteArray("X-More: yes\r\n");
        QTest::newRow("endless request line") << QByteArray("GET /") << QByteArray("a");
    }
    void endlessHeadIsCut()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, filler);
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));

        RawConnection attacker;
        QVERIFY(attacker.open(server.baseUrl()));
        QVERIFY(attacker.write(start));
        const QByteArray piece = filler.repeated(4096 / filler.size() + 1);
        qint64 sent = start.size();
        // Bounded: an answer is due after 32 KiB.
        while (sent < 1024 * 1024 && !attacker.answered()) {
            // Checked on every round, so a growing head must not hold up other clients.
            QVERIFY(normalRequestAnswered(server));
            if (!attacker.write(piece))
                break;
            sent += piece.size();
        }
        const RawAnswer answer = attacker.read();
        // Every row expects 431, whichever part of the head grew.
        QCOMPARE(answer.status, 431);
        QVERIFY(attacker.closedByServer());
        QVERIFY(normalRequestAnswered(server));
    }

    // Conflicting or unclear body framing must be refused with 400, and an unknown transfer coding
    // with 501. A repeated identical length and a request without framing headers pass with 200.
    void ambiguousFramingIsRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray start
            = "GET /rest/v1/posts?select=id HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n";
        QTest::newRow("length and chunked")
            << start + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
            << 400;
        QTest::newRow("chunked and length")
            << start + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n"
            << 400;
        // The three body bytes fit only one of the two lengths.
        QTest::newRow("two lengths")
            << start + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n[]]" << 400;
        QTest::newRow("two lengths in one header")
            << start + "Content-Length: 2, 3\r\n\r\n[]]" << 400;
        QTest::newRow("signed length") << start + "Content-Length: +2\r\n\r\n[]" << 400;
        QTest::newRow("unknown coding")
            << start + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"
            << 501;
        QTest::newRow("folded header") << start + "X-Folded: a\r\n b\r\n\r\n" << 400;
        // Both lengths agree with the 2-byte body, so this is accepted.
        QTest::newRow("the same length twice")
            << start + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n[]" << 200;
        QTest::newRow("plain") << start + "\r\n" << 200;
    }
    void ambiguousFramingIsRefused()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));

        RawConnection client;
        QVERIFY(client.open(server.baseUrl()));
        QVERIFY(client.write(withKey(request, server)));
        const RawAnswer answer = client.read();
        QCOMPARE(answer.status, status);
        // Refusals must also end the connection; an accepted request may leave it open.
        if (status != 200)
            QVERIFY(client.closedByServer());
    }

    // `scheme` is put in front of the token. The scheme is matched in any letter case and followed
    // by one or more spaces or a tab. Another scheme, a scheme with no gap before the token, or a
    // bare token must give 401.
    void bearerSchemeInAnyLetterCase_data()
    {
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<int>("status");
        QTest::newRow("Bearer") << QByteArray("Bearer ") << 201;
        QTest::newRow("bearer") << QByteArray("bearer ") << 201;
        QTest::newRow("BEARER") << QByteArray("BEARER ") << 201;
        QTest::newRow("bEaReR and a tab") << QByteArray("bEaReR\t") << 201;
        QTest::newRow("more spaces") << QByteArray("Bearer   ") << 201;
        QTest::newRow("another scheme") << QByteArray("Basic ") << 401;
        QTest::newRow("no gap") << QByteArray("Bearer") << 401;
        QTest::newRow("no scheme") << QByteArray() << 401;
    }
    void bearerSchemeInAnyLetterCase()
    {
        QFETCH(QByteArray, scheme);
        QFETCH(int, status);
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const User anna = signIn(server, "anna@example.com");
        QVERIFY(!anna.token.isEmpty());

        // A fresh random id, so the read-back can only find the row this data row inserted.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const HttpResult r = server.send("POST", "/rest/v1/posts",
            json(QJsonObject{{"id", id}, {"user_id", anna.id}, {"caption", "hej"}}),
            {{"apikey", server.publishableKey().toUtf8()},
                {"Authorization", scheme + anna.token.toUtf8()},
                {"Content-Type", "application/json"}});
        QCOMPARE(r.status, status);
        const HttpResult read = server.send(
            "GET", "/rest/v1/posts?select=id&id=eq." + id, {}, server.headers(anna.token));
        // The read-back uses a proper Bearer header. It finds one row only after a 201, so a 401
        // must also have written nothing.
        QCOMPARE(read.json().array().size(), status == 201 ? 1 : 0);
    }

    // `contentType` is given on upload, and `shownInline` says whether the object may be served
    // without an attachment disposition. Image and video types pass in any letter case; SVG, HTML
    // with or without parameters, scripts and unnamed bytes must not.
    void storedObjectsAreNotRunFromTheOrigin_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("shownInline");
        QTest::newRow("jpeg") << QByteArray("image/jpeg") << true;
        QTest::newRow("png in capitals") << QByteArray("IMAGE/PNG") << true;
        QTest::newRow("film") << QByteArray("video/mp4") << true;
        QTest::newRow("svg drawing") << QByteArray("image/svg+xml") << false;
        QTest::newRow("page") << QByteArray("text/html") << false;
        QTest::newRow("page with a charset") << QByteArray("text/html; charset=utf-8") << false;
        QTest::newRow("script") << QByteArray("application/javascript") << false;
        QTest::newRow("unnamed bytes") << QByteArray("application/octet-stream") << false;
    }
    void storedObjectsAreNotRunFromTheOrigin()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(bool, shownInline);
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const User anna = signIn(server, "anna@example.com");

        const QString path = "/storage/v1/object/photos/" + anna.id + "/thing";
        lykoro::test::Headers headers = server.headers(anna.token);
        headers.append(qMakePair(QByteArray("Content-Type"), contentType));
        // Every row stores the same SVG markup with an onload handler, labelled only by the row's
        // content type.
        QCOMPARE(server.send("POST", path, "<svg onload=\"alert(1)\"/>", headers).status, 200);

        const HttpResult served
            = server.send("GET", "/storage/v1/object/public/photos/" + anna.id + "/thing");
        QCOMPARE(served.status, 200);
        QCOMPARE(served.header("X-Content-Type-Options"), QByteArray("nosniff"));
        // Exactly "attachment" for types that are not shown inline; for the others the header must
        // be absent, which reads as an empty array.
        QCOMPARE(served.header("Content-Disposition"),
            shownInline ? QByteArray() : QByteArray("attachment"));
        // Every other answer says the same about sniffing.
        QCOMPARE(server.send("GET", "/rest/v1/posts", {}, server.headers())
                     .header("X-Content-Type-Options"),
            QByteArray("nosniff"));
    }

    // `start` is sent first, `trickle` adds a byte at a time, and `status` is the answer expected
    // before the close. Status 0 means no answer is read at all.
    void slowClientsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<int>("status");
        QTest::newRow("silent") << QByteArray() << false << 0;
        QTest::newRow("head never finished")
            << QByteArray("GET /rest/v1/posts HTTP/1.1\r\nHost: h\r\n") << false << 408;
        QTest::newRow("head trickling in")
            << QByteArray("GET /rest/v1/posts HTTP/1.1\r\nX-Slow: ") << true << 408;
        QTest::newRow("body stopped")
            << QByteArray("POST /rest/v1/posts HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n"
                          "Content-Length: 100\r\n\r\n{\"capt")
            << false << 408;
        // A whole request is answered with 200, and then the connection stays quiet until the idle
        // time-out ends it.
        QTest::newRow("idle after an answer") << QByteArray(
            "GET /rest/v1/posts?select=id HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n\r\n")
                                              << false << 200;
    }
    void slowClientsAreClosed()
    {
        QFETCH(QByteArray, start);
        QFETCH(bool, trickle);
        QFETCH(int, status);
        ServerOptions options;
        // Time-outs of 300 ms keep each row short.
        options.requestTimeoutMs = 300;
        options.idleTimeoutMs = 300;
        TestServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));

        RawConnection slow;
        QVERIFY(slow.open(server.baseUrl()));
        if (!start.isEmpty())
            QVERIFY(slow.write(withKey(start, server)));
        // Other clients are served while the slow connection is held.
        QVERIFY(normalRequestAnswered(server));
        // A byte now and then, each well within the time-out: the head still has its deadline.
        for (int i = 0; trickle && i < 400 && slow.state() == QAbstractSocket::ConnectedState;
             ++i) {
            // At most 400 bytes, each followed by a wait of up to 50 ms. With the head's 300 ms
            // deadline, the 408 should arrive after about six bytes.
            if (!slow.write("a") || slow.answered(50))
                break;
        }
        // In the silent row nothing is read; only the close is checked.
        if (status != 0)
            QCOMPARE(slow.read().status, status);
        QVERIFY(slow.closedByServer());
        QVERIFY(normalRequestAnswered(server));
    }

    void connectionsAreCapped()
    {
        ServerOptions options;
        // Four connections per address and six in all.
        options.maxConnectionsPerPeer = 4;
        options.maxConnections = 6;
        TestServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const QUrl base = server.baseUrl();
        const QByteArray request
            = withKey("GET /rest/v1/posts?select=id HTTP/1.1\r\nHost: h\r\napikey: %KEY%\r\n"
                      "Connection: close\r\n\r\n",
                server);
        // One fresh connection from `address` that asks with Connection: close. It is true only on
        // 200, and the client goes away when the lambda returns.
        const auto answeredFrom = [&](const QString &address) {
            RawConnection client;
            return client.open(base, address) && client.write(request)
                && client.read().status == 200;
        };

        // One address fills its share with silent connections...
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawConnection>());
            QVERIFY(held.back()->open(base, "127.0.0.1"));
        }
        QVERIFY(answeredFrom("127.0.0.2"));
        // ...and everything more from it is closed as soon as it is accepted.
        for (int i = 0; i < 12; ++i) {
            // Twelve attempts, three times the per-address cap, and each must be ended by the
            // server.
            RawConnection extra;
            QVERIFY(extra.open(base, "127.0.0.1"));
            QVERIFY(extra.closedByServer());
        }
        QVERIFY(answeredFrom("127.0.0.2"));

        // The total: two more addresses bring it to six; a seventh connection is closed.
        for (const QString &address : {QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")}) {
            held.push_back(std::make_unique<RawConnection>());
            QVERIFY(held.back()->open(base, address));
        }
        {
            RawConnection extra;
            QVERIFY(extra.open(base, "127.0.0.5"));
            QVERIFY(extra.closedByServer());
        }

        // Closed connections give their places back.
        held.clear();
        // Up to 50 attempts, because the places come back only once the server has seen the
        // clients close, which need not happen at once.
        bool answered = false;
        for (int attempt = 0; attempt < 50 && !answered; ++attempt)
            answered = answeredFrom("127.0.0.1");
        QVERIFY(answered);
    }

    void codeRequestsAreLimitedPerAddress()
    {
        TestServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        int sent = 0;
        const auto requestFrom = [&](const QString &from) {
            // `++sent` numbers the addresses u1, u2, ... across every call, including those from
            // other client addresses.
            const QByteArray body
                = QStringLiteral(R"({"email":"u%1@example.com"})").arg(++sent).toUtf8();
            RawConnection client;
            // If opening or writing fails, the empty RawAnswer gives status 0, which fails the
            // caller's comparison.
            if (!client.open(server.baseUrl(), from)
                || !client.write(withKey("POST /auth/v1/otp HTTP/1.1\r\nHost: x\r\n"
                                         "apikey: %KEY%\r\nContent-Type: application/json\r\n"
                                         "Content-Length: ",
                                     server)
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body))
                return RawAnswer{};
            return client.read();
        };
        // One file per issued code. The count after the refused 31st request staying at 30 shows
        // the refusal issued nothing.
        const QDir outbox(server.dataDir() + "/outbox");

        // Each request names a new address, so only the per-client limit can hold them back.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(requestFrom("127.0.0.2").status, 200);
        const RawAnswer refused = requestFrom("127.0.0.2");
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.json("error_code"), QString("over_request_rate_limit"));
        QCOMPARE(outbox.entryList(QDir::Files).size(), 30);
        QVERIFY(normalRequestAnswered(server));

        // Another client is not held back by the first one; the first may ask again later.
        QCOMPARE(requestFrom("127.0.0.3").status, 200);
        server.advanceClock(299);
        QCOMPARE(requestFrom("127.0.0.2").status, 429);
        server.advanceClock(1);
        QCOMPARE(requestFrom("127.0.0.2").status, 200);
        QCOMPARE(outbox.entryList(QDir::Files).size(), 32);
    }

    void dataFilesArePrivate()
    {
        // Whatever the umask and the data folder's mode.
        UmaskScope open(0);
        TestServer server({}, false);
        // The data folder is set to 0755 (owner rwx, group and others r-x) before start() runs.
        QVERIFY(QFile::setPermissions(server.dataDir(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::ExeOther));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const User anna = signIn(server, "anna@example.com");
        lykoro::test::Headers headers = server.headers(anna.token);
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/jpeg")));
        QCOMPARE(
            server.send("POST", "/storage/v1/object/photos/" + anna.id + "/a.jpg", "jpeg", headers)
                .status,
            200);

        const QDir data(server.dataDir());
        // The database and its -wal and -shm side files must each be 0600.
        for (const char *name : {"lykoro.db", "lykoro.db-wal", "lykoro.db-shm"})
            QCOMPARE(modeOf(data.filePath(name)), mode_t(0600));
        int files = 0;
        QDirIterator it(data.filePath("storage"), QDir::AllEntries | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        // The storage folder itself must be 0700, and so must every folder below it; every file
        // below it must be 0600.
        QCOMPARE(modeOf(data.filePath("storage")), mode_t(0700));
        while (it.hasNext()) {
            const QString path = it.next();
            const bool isFolder = QFileInfo(path).isDir();
            QCOMPARE(modeOf(path), isFolder ? mode_t(0700) : mode_t(0600));
            files += isFolder ? 0 : 1;
        }
        QCOMPARE(files, 2); // the object and its description

        // A database left open to others by an earlier run is closed to them at start.
        server.stop();
        // The database is set to 0644 between runs, and the next start must bring it back to 0600.
        QVERIFY(QFile::setPermissions(data.filePath("lykoro.db"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther));
        QVERIFY(server.start());
        QCOMPARE(modeOf(data.filePath("lykoro.db")), mode_t(0600));
    }
};

// Creates a QCoreApplication and runs every private slot above as a test, with data rows where a
// _data slot exists.
QTEST_GUILESS_MAIN(TestServerHardening)
#include "test_server_hardening.moc"
