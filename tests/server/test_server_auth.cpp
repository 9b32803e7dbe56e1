// Sign-in with one-time codes, sessions, refresh and sign-out over HTTP.
#include "jwt.h"
#include "test_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using lykoro::test::Headers;
using lykoro::test::HttpResult;
using lykoro::test::TestServer;

namespace {

// Serializes an object as compact JSON, the body form that every hand-built request in these tests
// sends.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Reads a token's payload without checking its signature: splits on dots, base64url-decodes the
// middle part and parses it as JSON. Any part count other than three gives an empty object, and so
// does a payload that is not a JSON object, so claim lookups on a bad token simply come back
// empty.
QJsonObject tokenClaims(const QString &token)
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding))
        .object();
}

// Returns the error body's "code" field as text. The older error form puts a number there, which
// gives an empty string, as does a body without the field.
QString errorCode(const HttpResult &r)
{
    return r.json().object().value("code").toString();
}

} // namespace

// Qt Test runs each private slot below as a test, wrapping every one in init and cleanup. A slot
// ending in _data supplies the rows for the slot of the same name, which reads them with QFETCH.
class TestServerAuth : public QObject {
    Q_OBJECT

private:
    // Rebuilt by init before every test and destroyed by cleanup. refreshRetry replaces it with a
    // server built with its own options.
    std::unique_ptr<TestServer> server;
    // Lives on the test object rather than the server, so it keeps growing across tests and each
    // address is new. Per-address limits, codes and users from one request therefore never affect
    // another.
    int addressCounter = 0;

    QString freshAddress() { return QStringLiteral("user%1@example.com").arg(++addressCounter); }

    // Sends a code request shaped like a client's, with sign-up allowed and null challenge fields.
    // An empty header list falls back to the server's default headers.
    HttpResult requestCode(const QString &email, const Headers &headers = {})
    {
        return server->send("POST", "/auth/v1/otp",
            json({{"email", email}, {"create_user", true}, {"data", QJsonObject{}},
                {"gotrue_meta_security", QJsonObject{}}, {"code_challenge", QJsonValue::Null},
                {"code_challenge_method", QJsonValue::Null}}),
            headers.isEmpty() ? server->headers() : headers);
    }
    // Submits a six-digit code with type "email", the only type the server accepts (see
    // verifyIsChecked).
    HttpResult verify(const QString &email, const QString &code)
    {
        return server->send("POST", "/auth/v1/verify",
            json({{"email", email}, {"token", code}, {"type", "email"},
                {"gotrue_meta_security", QJsonObject{}}}),
            server->headers());
    }
    // Exchanges a refresh token, selected by the grant_type query, for a new session.
    HttpResult refresh(const QString &token)
    {
        return server->send("POST", "/auth/v1/token?grant_type=refresh_token",
            json({{"refresh_token", token}}), server->headers());
    }

private Q_SLOTS:
    // If the server failed to start, QVERIFY2 fails the test and shows the server's own error
    // text.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
    }
    // Destroying the server here keeps state from leaking into the next test.
    void cleanup() { server.reset(); }

    void codeSignInGivesASession()
    {
        const HttpResult sent = requestCode("  Anna@Example.COM ");
        QCOMPARE(sent.status, 200);
        // A successful code request answers with an empty JSON object and carries the version
        // header.
        QCOMPARE(sent.body, QByteArray("{}"));
        QCOMPARE(sent.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));

        const QString code = server->latestCode("anna@example.com");
        // The code must be exactly six digits, anchored at both ends.
        QVERIFY(QRegularExpression("^\\d{6}$").match(code).hasMatch());
        // Each accepted request writes one mail file to the outbox. That file must have no group
        // or other read or write bits.
        const QStringList mails = QDir(server->dataDir() + "/outbox").entryList(QDir::Files);
        QCOMPARE(mails.size(), 1);
        QCOMPARE(QFile(server->dataDir() + "/outbox/" + mails.first()).permissions()
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());

        const HttpResult verified = verify("anna@example.com", code);
        QCOMPARE(verified.status, 200);
        const QJsonObject session = verified.json().object();
        QCOMPARE(session.value("token_type").toString(), QString("bearer"));
        // The session lasts 3600 seconds, and the refresh token must be at least 12 characters
        // long.
        QCOMPARE(session.value("expires_in").toInt(), 3600);
        QVERIFY(session.value("refresh_token").toString().size() >= 12);
        const QJsonObject user = session.value("user").toObject();
        QCOMPARE(user.value("email").toString(), QString("anna@example.com"));
        QCOMPARE(user.value("aud").toString(), QString("authenticated"));
        QVERIFY(!user.value("id").toString().isEmpty());

        // The access token's claims must match the session: sub equals the user id, the lifetime
        // exp minus iat is 3600, and expires_at equals exp.
        const QJsonObject claims = tokenClaims(session.value("access_token").toString());
        QCOMPARE(claims.value("sub").toString(), user.value("id").toString());
        QCOMPARE(claims.value("email").toString(), QString("anna@example.com"));
        QCOMPARE(claims.value("role").toString(), QString("authenticated"));
        QCOMPARE(claims.value("aud").toString(), QString("authenticated"));
        // The default of true makes a missing claim fail, so only an explicit false passes.
        QCOMPARE(claims.value("is_anonymous").toBool(true), false);
        QVERIFY(!claims.value("session_id").toString().isEmpty());
        QCOMPARE(
            qint64(claims.value("exp").toDouble() - claims.value("iat").toDouble()), qint64(3600));
        QCOMPARE(
            qint64(session.value("expires_at").toDouble()), qint64(claims.value("exp").toDouble()));

        // The new access token, sent as bearer, must unlock the user endpoint for the same id.
        const HttpResult me = server->send(
            "GET", "/auth/v1/user", {}, server->headers(session.value("access_token").toString()));
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json().object().value("id").toString(), user.value("id").toString());

        // The same address signs in as the same user again.
        server->advanceClock(61);
        // The 61 seconds waited just above pass the one-minute limit per address, so a second code
        // is sent. Verifying it must return the same user id, not create a new user.
        QCOMPARE(requestCode("anna@example.com").status, 200);
        const HttpResult again = verify("anna@example.com", server->latestCode("anna@example.com"));
        QCOMPARE(again.status, 200);
        QCOMPARE(
            again.json().object()["user"].toObject()["id"].toString(), user.value("id").toString());
    }

    // Each row gives a raw body, the expected status and the expected error code. Broken or
    // non-object JSON gives bad_json, and a missing, non-text or malformed address gives
    // validation_failed. An unknown address with sign-up off gets 422, a challenge without its
    // method is refused, and a 3-character challenge is too short, whereas 43 is accepted in
    // pkceParametersAreAccepted.
    void codeRequestIsChecked_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("not json") << QByteArray("{email:") << 400 << "bad_json";
        QTest::newRow("array") << QByteArray("[]") << 400 << "bad_json";
        QTest::newRow("no address")
            << QByteArray("{\"create_user\":true}") << 400 << "validation_failed";
        QTest::newRow("address not text")
            << QByteArray("{\"email\":42}") << 400 << "validation_failed";
        QTest::newRow("bad address")
            << QByteArray("{\"email\":\"not an address\"}") << 400 << "validation_failed";
        QTest::newRow("unknown address, no sign-up")
            << QByteArray("{\"email\":\"new@example.com\",\"create_user\":false}") << 422
            << "otp_disabled";
        QTest::newRow("challenge without method")
            << QByteArray("{\"email\":\"a@example.com\",\"code_challenge\":"
                          "\"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq\"}")
            << 400 << "validation_failed";
        QTest::newRow("short challenge")
            << QByteArray("{\"email\":\"a@example.com\",\"code_challenge\":\"abc\","
                          "\"code_challenge_method\":\"s256\"}")
            << 400 << "validation_failed";
    }
    // The error code must appear both in the body and in the x-sb-error-code header. No refused
    // request may leave mail in the outbox.
    void codeRequestIsChecked()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        const HttpResult r = server->send("POST", "/auth/v1/otp", body, server->headers());
        QCOMPARE(r.status, status);
        QCOMPARE(errorCode(r), code);
        QCOMPARE(r.header("x-sb-error-code"), code.toLatin1());
        QVERIFY(QDir(server->dataDir() + "/outbox").entryList(QDir::Files).isEmpty());
    }

    // A 43-character challenge with method s256 is accepted. On verify, the extra code_verifier
    // and options fields do not cause a rejection.
    void pkceParametersAreAccepted()
    {
        const HttpResult r = server->send("POST", "/auth/v1/otp",
            json({{"email", "pkce@example.com"}, {"create_user", true},
                {"code_challenge", QString(43, QLatin1Char('a'))},
                {"code_challenge_method", "s256"}}),
            server->headers());
        QCOMPARE(r.status, 200);
        const HttpResult v = server->send("POST", "/auth/v1/verify",
            json({{"email", "pkce@example.com"}, {"token", server->latestCode("pkce@example.com")},
                {"type", "email"}, {"code_verifier", "ignored"}, {"options", QJsonObject{}}}),
            server->headers());
        QCOMPARE(v.status, 200);
    }

    // Traces the one-minute limit. At 30 seconds the second request gets 429, and its message
    // names the 30 seconds left (60 − 30), with no new mail. At 61 seconds it succeeds and a
    // second mail appears. The limit is per address.
    void secondCodeWithinAMinuteIsRefused()
    {
        const QString email = freshAddress();
        QCOMPARE(requestCode(email).status, 200);
        server->advanceClock(30);
        const HttpResult again = requestCode(email);
        QCOMPARE(again.status, 429);
        QCOMPARE(errorCode(again), QString("over_email_send_rate_limit"));
        QVERIFY(again.json().object().value("message").toString().contains("30 seconds"));
        QCOMPARE(QDir(server->dataDir() + "/outbox").entryList(QDir::Files).size(), 1);

        server->advanceClock(31);
        QCOMPARE(requestCode(email).status, 200);
        QCOMPARE(QDir(server->dataDir() + "/outbox").entryList(QDir::Files).size(), 2);
        // Another address is not held back by the first one.
        QCOMPARE(requestCode(freshAddress()).status, 200);
    }

    void oldMessagesLeaveTheOutbox()
    {
        const QDir outbox(server->dataDir() + "/outbox");
        const QString first = freshAddress();
        QCOMPARE(requestCode(first).status, 200);
        // A file the server did not write. It must survive every cleanup, which is why the final
        // counts include it.
        QVERIFY(QFile(outbox.filePath("notes.txt")).open(QIODevice::WriteOnly));

        // A message stays for a day; a code sent after that takes the older ones away.
        server->advanceClock(24 * 3600 - 1);
        // At 86399 seconds the first message is one second short of a day old. It stays, and its
        // code can still be read.
        QCOMPARE(requestCode(freshAddress()).status, 200);
        QVERIFY(!server->latestCode(first).isEmpty());
        // Two more seconds puts the first message at 86401 seconds, past a day. The next code
        // request removes it but keeps the newer ones.
        server->advanceClock(2);
        const QString last = freshAddress();
        QCOMPARE(requestCode(last).status, 200);
        QVERIFY(server->latestCode(first).isEmpty());
        QVERIFY(!server->latestCode(last).isEmpty());
        QCOMPARE(outbox.entryList(QDir::Files).size(), 3); // two codes and the file not ours

        // A start tidies up what an earlier run left behind.
        const QString stale = outbox.filePath("00000000000000000001-000001.txt");
        // A file named like a server message stands in for one left by an earlier run. The restart
        // removes it, while the foreign file and the two current messages stay, so the count is 3
        // again.
        QVERIFY(QFile(stale).open(QIODevice::WriteOnly));
        QVERIFY(server->restart());
        QVERIFY(!QFile::exists(stale));
        QCOMPARE(outbox.entryList(QDir::Files).size(), 3);
    }

    // After 61 seconds a second code is issued, and the first one stops working (403) while the
    // second works. When the two random codes happen to be equal the test cannot tell them apart,
    // so it skips.
    void newCodeReplacesTheOldOne()
    {
        const QString email = freshAddress();
        QCOMPARE(requestCode(email).status, 200);
        const QString first = server->latestCode(email);
        server->advanceClock(61);
        QCOMPARE(requestCode(email).status, 200);
        const QString second = server->latestCode(email);
        if (first == second)
            QSKIP("the two random codes happen to be equal");
        QCOMPARE(verify(email, first).status, 403);
        QCOMPARE(verify(email, second).status, 200);
    }

    // The limit is inclusive: at 3590 seconds the code still works, but at exactly 3600 it is
    // already expired.
    void codeExpiresAfterAnHour_data()
    {
        QTest::addColumn<int>("waitSeconds");
        QTest::addColumn<int>("status");
        QTest::newRow("just in time") << 3590 << 200;
        QTest::newRow("an hour") << 3600 << 403;
        QTest::newRow("a day") << 86400 << 403;
    }
    // Only the 403 rows check the code, which is otp_expired for an expired code just as for a
    // wrong one.
    void codeExpiresAfterAnHour()
    {
        QFETCH(int, waitSeconds);
        QFETCH(int, status);
        const QString email = freshAddress();
        QCOMPARE(requestCode(email).status, 200);
        server->advanceClock(waitSeconds);
        const HttpResult r = verify(email, server->latestCode(email));
        QCOMPARE(r.status, status);
        if (status == 403)
            QCOMPARE(errorCode(r), QString("otp_expired"));
    }

    // Four wrong tries leave the code usable. The fifth spends it, so even the right code then
    // fails.
    void fiveWrongTriesSpendTheCode_data()
    {
        QTest::addColumn<int>("wrongTries");
        QTest::addColumn<int>("status");
        QTest::newRow("none") << 0 << 200;
        QTest::newRow("four") << 4 << 200;
        QTest::newRow("five") << 5 << 403;
        QTest::newRow("seven") << 7 << 403;
    }
    void fiveWrongTriesSpendTheCode()
    {
        QFETCH(int, wrongTries);
        QFETCH(int, status);
        const QString email = freshAddress();
        QCOMPARE(requestCode(email).status, 200);
        const QString code = server->latestCode(email);
        // Picks a guess that is sure to differ from the real code, so each try counts as wrong.
        const QString wrong = code == "000000" ? "111111" : "000000";
        for (int i = 0; i < wrongTries; ++i) {
            const HttpResult r = verify(email, wrong);
            // A wrong guess is reported exactly like an expired code: 403 with otp_expired.
            QCOMPARE(r.status, 403);
            QCOMPARE(errorCode(r), QString("otp_expired"));
        }
        QCOMPARE(verify(email, code).status, status);
    }

    // A code works once; presenting it again after a successful verify gives 403.
    void usedCodeCannotBeUsedAgain()
    {
        const QString email = freshAddress();
        QCOMPARE(requestCode(email).status, 200);
        const QString code = server->latestCode(email);
        QCOMPARE(verify(email, code).status, 200);
        QCOMPARE(verify(email, code).status, 403);
    }

    // Rows cover broken JSON, a missing or non-email type, and a missing token, all answered with
    // 400. An address with no code gets 403 otp_expired, and so does a token_hash body without any
    // address.
    void verifyIsChecked_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("not json") << QByteArray("nope") << 400 << "bad_json";
        QTest::newRow("no type") << QByteArray("{\"email\":\"a@example.com\",\"token\":\"123456\"}")
                                 << 400 << "validation_failed";
        QTest::newRow("other type")
            << QByteArray("{\"email\":\"a@example.com\",\"token\":\"123456\",\"type\":\"sms\"}")
            << 400 << "validation_failed";
        QTest::newRow("no token") << QByteArray("{\"email\":\"a@example.com\",\"type\":\"email\"}")
                                  << 400 << "validation_failed";
        QTest::newRow("unknown address") << QByteArray(
            "{\"email\":\"nobody@example.com\",\"token\":\"123456\",\"type\":\"email\"}")
                                         << 403 << "otp_expired";
        QTest::newRow("link hash")
            << QByteArray("{\"token_hash\":\"abc\",\"type\":\"email\"}") << 403 << "otp_expired";
    }
    void verifyIsChecked()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        const HttpResult r = server->send("POST", "/auth/v1/verify", body, server->headers());
        QCOMPARE(r.status, status);
        QCOMPARE(errorCode(r), code);
    }

    // The error form depends on the request. The default headers give a dated answer, which echoes
    // the version header and uses {code, message}. A request sending only the key, with no version
    // header, gets the older form: a numeric code, error_code and msg. That older answer still
    // carries x-sb-error-code.
    void errorFormFollowsTheVersionHeader()
    {
        const QByteArray key = server->publishableKey().toUtf8();
        const QByteArray body
            = json({{"email", "x@example.com"}, {"token", "1"}, {"type", "email"}});
        const HttpResult dated = server->send("POST", "/auth/v1/verify", body, server->headers());
        QCOMPARE(dated.status, 403);
        QCOMPARE(dated.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
        QCOMPARE(dated.json().object(),
            QJsonObject({{"code", "otp_expired"}, {"message", "Token has expired or is invalid"}}));

        const HttpResult old = server->send(
            "POST", "/auth/v1/verify", body, {{"apikey", key}, {"Authorization", "Bearer " + key}});
        QCOMPARE(old.status, 403);
        QVERIFY(old.header("X-Supabase-Api-Version").isEmpty());
        QCOMPARE(old.header("x-sb-error-code"), QByteArray("otp_expired"));
        QCOMPARE(old.json().object(),
            QJsonObject({{"code", 403}, {"error_code", "otp_expired"},
                {"msg", "Token has expired or is invalid"}}));
    }

    // A refresh gives a new refresh token, keeps the session_id and yields a working access token.
    // Presenting the spent token 11 seconds later, past the default reuse interval, ends the whole
    // session.
    void refreshRotatesTokens()
    {
        const QJsonObject session = server->signIn(freshAddress());
        QVERIFY(!session.isEmpty());
        const QString first = session.value("refresh_token").toString();

        const HttpResult r1 = refresh(first);
        QCOMPARE(r1.status, 200);
        const QJsonObject next = r1.json().object();
        const QString second = next.value("refresh_token").toString();
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
        QCOMPARE(tokenClaims(next.value("access_token").toString()).value("session_id"),
            tokenClaims(session.value("access_token").toString()).value("session_id"));
        QCOMPARE(server
                     ->send("GET", "/auth/v1/user", {},
                         server->headers(next.value("access_token").toString()))
                     .status,
            200);

        // The used token coming back after the reuse interval ends the session: it and its
        // successor stop working.
        server->advanceClock(11);
        const HttpResult reuse = refresh(first);
        QCOMPARE(reuse.status, 400);
        QCOMPARE(errorCode(reuse), QString("refresh_token_already_used"));
        const HttpResult after = refresh(second);
        QCOMPARE(after.status, 400);
        QCOMPARE(errorCode(after), QString("refresh_token_not_found"));
    }

    // A refresh token presented again soon after its exchange (a retry whose answer was lost,
    // a second window) gets the session the exchange gave, which stays usable; later, or with
    // the interval turned off, it ends the session.
    void refreshRetry_data()
    {
        QTest::addColumn<int>("reuseSeconds"); // the server's setting
        QTest::addColumn<bool>("exchangedAgain"); // the successor was itself refreshed first
        QTest::addColumn<int>("secondsLater"); // between the exchange and the retry
        QTest::addColumn<bool>("sameSession");
        // With a 10-second interval, a retry after 0 or 9 seconds gets the session back, while one
        // after 11 ends it. This holds even when the successor was itself exchanged. With the
        // interval set to 0, even an immediate retry ends the session.
        QTest::newRow("at once") << 10 << false << 0 << true;
        QTest::newRow("near the end of the interval") << 10 << false << 9 << true;
        QTest::newRow("after the interval") << 10 << false << 11 << false;
        QTest::newRow("successor exchanged again") << 10 << true << 2 << true;
        QTest::newRow("successor exchanged again, after") << 10 << true << 11 << false;
        QTest::newRow("interval turned off") << 0 << false << 0 << false;
    }
    // Builds its own server with the row's reuse setting, replacing the one from init. It then
    // exchanges the first token once or twice, waits, and presents the first token again.
    void refreshRetry()
    {
        QFETCH(int, reuseSeconds);
        QFETCH(bool, exchangedAgain);
        QFETCH(int, secondsLater);
        QFETCH(bool, sameSession);
        lykoro::server::ServerOptions options;
        options.refreshReuseSeconds = reuseSeconds;
        // Assigning to the unique_ptr destroys the server built by init before this one takes its
        // place.
        server = std::make_unique<TestServer>(options);
        QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
        const QJsonObject session = server->signIn(freshAddress());
        const QString first = session.value("refresh_token").toString();
        const QJsonValue sessionId
            = tokenClaims(session.value("access_token").toString()).value("session_id");

        const HttpResult exchanged = refresh(first);
        QCOMPARE(exchanged.status, 200);
        QString current = exchanged.json().object().value("refresh_token").toString();
        if (exchangedAgain) {
            const HttpResult again = refresh(current);
            QCOMPARE(again.status, 200);
            current = again.json().object().value("refresh_token").toString();
        }
        server->advanceClock(secondsLater);

        const HttpResult retry = refresh(first);
        if (!sameSession) {
            QCOMPARE(retry.status, 400);
            QCOMPARE(errorCode(retry), QString("refresh_token_already_used"));
            // A refused retry also invalidates the token currently in force, so the whole chain is
            // dead.
            QCOMPARE(errorCode(refresh(current)), QString("refresh_token_not_found"));
            return;
        }
        QCOMPARE(retry.status, 200);
        const QJsonObject answer = retry.json().object();
        // The retry does not mint a new refresh token. It returns the one in force, which after a
        // second exchange is the latest successor, together with a fresh access token for the same
        // session.
        QCOMPARE(answer.value("refresh_token").toString(), current);
        const QString access = answer.value("access_token").toString();
        QCOMPARE(tokenClaims(access).value("session_id"), sessionId);
        QCOMPARE(server->send("GET", "/auth/v1/user", {}, server->headers(access)).status, 200);
        // The session goes on: its token in force is exchanged as usual.
        const HttpResult onward = refresh(current);
        QCOMPARE(onward.status, 200);
        QVERIFY(onward.json().object().value("refresh_token").toString() != current);
    }

    // Every row must answer 400. A 3-character or missing token fails validation, while a
    // well-formed 16-character token that was never issued is not found. Broken JSON gives
    // bad_json, and the password grant gets invalid_credentials.
    void refreshIsChecked_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown token")
            << "grant_type=refresh_token" << QByteArray("{\"refresh_token\":\"abcdefghijklmnop\"}")
            << "refresh_token_not_found";
        QTest::newRow("short token")
            << "grant_type=refresh_token" << QByteArray("{\"refresh_token\":\"abc\"}")
            << "validation_failed";
        QTest::newRow("no token") << "grant_type=refresh_token" << QByteArray("{}")
                                  << "validation_failed";
        QTest::newRow("not json") << "grant_type=refresh_token" << QByteArray("{") << "bad_json";
        QTest::newRow("other grant")
            << "grant_type=password" << QByteArray("{\"email\":\"a@b.se\",\"password\":\"x\"}")
            << "invalid_credentials";
    }
    void refreshIsChecked()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        const HttpResult r
            = server->send("POST", "/auth/v1/token?" + query, body, server->headers());
        QCOMPARE(r.status, 400);
        QCOMPARE(errorCode(r), code);
    }

    // Local ends only the calling session, others ends every other session, and global ends both.
    // A request with no scope acts as global.
    void logoutEndsSessionsByScope_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("ownAlive");
        QTest::addColumn<bool>("otherAlive");
        QTest::newRow("local") << "local" << false << true;
        QTest::newRow("others") << "others" << true << false;
        QTest::newRow("global") << "global" << false << false;
        QTest::newRow("default is global") << QString() << false << false;
    }
    // Signing in twice with one address gives two sessions of the same user. Logout answers 204
    // with an empty body. An ended session's access token then gets 403 from the user endpoint,
    // and its refresh token gets 400.
    void logoutEndsSessionsByScope()
    {
        QFETCH(QString, scope);
        QFETCH(bool, ownAlive);
        QFETCH(bool, otherAlive);
        const QString email = freshAddress();
        const QJsonObject own = server->signIn(email);
        const QJsonObject other = server->signIn(email);
        QVERIFY(!own.isEmpty() && !other.isEmpty());
        const QString ownToken = own.value("access_token").toString();
        const QString otherToken = other.value("access_token").toString();

        // The default row omits the scope parameter entirely rather than sending an empty value.
        const HttpResult out = server->send("POST",
            scope.isEmpty() ? QString("/auth/v1/logout") : "/auth/v1/logout?scope=" + scope, {},
            server->headers(ownToken));
        QCOMPARE(out.status, 204);
        QVERIFY(out.body.isEmpty());

        QCOMPARE(server->send("GET", "/auth/v1/user", {}, server->headers(ownToken)).status,
            ownAlive ? 200 : 403);
        QCOMPARE(server->send("GET", "/auth/v1/user", {}, server->headers(otherToken)).status,
            otherAlive ? 200 : 403);
        QCOMPARE(refresh(own.value("refresh_token").toString()).status, ownAlive ? 200 : 400);
        QCOMPARE(refresh(other.value("refresh_token").toString()).status, otherAlive ? 200 : 400);
    }

    // An unknown scope is refused with validation_failed, and the caller's session still works
    // afterwards.
    void logoutScopeIsChecked()
    {
        const QJsonObject session = server->signIn(freshAddress());
        const HttpResult r = server->send("POST", "/auth/v1/logout?scope=everything", {},
            server->headers(session.value("access_token").toString()));
        QCOMPARE(r.status, 400);
        QCOMPARE(errorCode(r), QString("validation_failed"));
        QCOMPARE(server
                     ->send("GET", "/auth/v1/user", {},
                         server->headers(session.value("access_token").toString()))
                     .status,
            200);
    }

    // The expiry is read as the server signed it, whatever its size: no value may break the check.
    void tokenExpiryIsReadAtAnySize_data()
    {
        // Each row is checked at time 1000. An exp of 1001 is valid, while 1000 and 1000.9 are
        // already expired. Values far outside 64 bits, and 2^63, must still compare in the right
        // direction. An exp given as text, or missing, is malformed.
        QTest::addColumn<QJsonValue>("exp");
        QTest::addColumn<int>("status");
        using S = lykoro::server::JwtCheck::Status;
        QTest::newRow("one second left") << QJsonValue(1001) << int(S::Valid);
        QTest::newRow("at the second") << QJsonValue(1000) << int(S::Expired);
        QTest::newRow("within the second") << QJsonValue(1000.9) << int(S::Expired);
        QTest::newRow("far beyond 64 bits") << QJsonValue(1e300) << int(S::Valid);
        QTest::newRow("far before 64 bits") << QJsonValue(-1e300) << int(S::Expired);
        QTest::newRow("2^63") << QJsonValue(9223372036854775808.0) << int(S::Valid);
        QTest::newRow("as text") << QJsonValue("1001") << int(S::Malformed);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << int(S::Malformed);
    }
    // Runs the token check directly, without HTTP: it signs the claims with a local secret and
    // verifies them with the same secret, using 1000 as the current time, as the row names show.
    void tokenExpiryIsReadAtAnySize()
    {
        QFETCH(QJsonValue, exp);
        QFETCH(int, status);
        QJsonObject claims{{"sub", "u1"}};
        // The Undefined row leaves exp out of the claims entirely.
        if (!exp.isUndefined())
            claims.insert("exp", exp);
        const QByteArray secret = "a-secret-for-this-check-only";
        const auto check
            = lykoro::server::verifyJwt(lykoro::server::signJwt(claims, secret), secret, 1000);
        QCOMPARE(int(check.status), status);
    }

    // Every bad token gets 403 bad_jwt, while a request with no bearer at all gets 401
    // no_authorization.
    void userNeedsAValidToken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("no bearer") << "none" << 401 << "no_authorization";
        QTest::newRow("publishable key") << "key" << 403 << "bad_jwt";
        QTest::newRow("forged signature") << "forged" << 403 << "bad_jwt";
        QTest::newRow("changed claims") << "tampered" << 403 << "bad_jwt";
        QTest::newRow("unsigned") << "none-alg" << 403 << "bad_jwt";
        QTest::newRow("garbage") << "garbage" << 403 << "bad_jwt";
        QTest::newRow("expired") << "expired" << 403 << "bad_jwt";
    }
    // Each variant is built from a real session token. Its parts are changed one at a time, so
    // that only the named fault separates it from a token the server accepts.
    void userNeedsAValidToken()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        const QJsonObject session = server->signIn(freshAddress());
        const QString token = session.value("access_token").toString();
        QList<QByteArray> parts = token.toLatin1().split('.');
        QVERIFY(parts.size() == 3);
        const QByteArray key = server->publishableKey().toUtf8();
        // Headers are built by hand so the Authorization header can be left out. The version
        // header keeps the error in the dated form, which has a text code.
        Headers headers{{"apikey", key}, {"X-Supabase-Api-Version", "2024-01-01"}};
        QByteArray bearer;
        if (kind == "key") {
            bearer = key;
        } else if (kind == "forged") {
            // Replaces the signature with the same number of 'A' characters, keeping the token's
            // shape while breaking its signature.
            parts[2] = QByteArray(parts[2].size(), 'A');
            bearer = parts.join('.');
        } else if (kind == "tampered") {
            QJsonObject claims = tokenClaims(token);
            claims["sub"] = "someone-else";
            // Re-encodes the payload with a different sub but keeps the original signature, which
            // no longer matches.
            parts[1] = json(claims).toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            bearer = parts.join('.');
        } else if (kind == "none-alg") {
            // Swaps in a header declaring no algorithm and drops the signature, leaving a trailing
            // dot.
            parts[0]
                = QByteArray("{\"alg\":\"none\",\"typ\":\"JWT\"}")
                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            bearer = parts[0] + '.' + parts[1] + '.';
        } else if (kind == "garbage") {
            bearer = "a.b.c";
        } else if (kind == "expired") {
            bearer = token.toLatin1();
            // 3601 seconds is just past the 3600-second token lifetime.
            server->advanceClock(3601);
        }
        // The "none" row leaves the bearer empty, so no Authorization header is sent.
        if (!bearer.isEmpty())
            headers.append({"Authorization", "Bearer " + bearer});
        const HttpResult r = server->send("GET", "/auth/v1/user", {}, headers);
        QCOMPARE(r.status, status);
        QCOMPARE(errorCode(r), code);
    }

    // A missing key and a wrong key are both refused with 401, each with its own message. The
    // check applies to the rest path as well as the auth path.
    void gatewayNeedsThePublishableKey_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("apikey");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no key") << "/auth/v1/user" << QByteArray() << 401
                                << "No API key found in request";
        QTest::newRow("wrong key")
            << "/auth/v1/user" << QByteArray("sb_publishable_wrong") << 401 << "Invalid API key";
        QTest::newRow("rest without key")
            << "/rest/v1/posts" << QByteArray() << 401 << "No API key found in request";
    }
    void gatewayNeedsThePublishableKey()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, apikey);
        QFETCH(int, status);
        QFETCH(QString, message);
        Headers headers;
        if (!apikey.isEmpty())
            headers.append({"apikey", apikey});
        const HttpResult r = server->send("GET", path, {}, headers);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json().object().value("message").toString(), message);
    }

    // The key may come as an apikey query parameter instead of a header; this request sends no
    // headers at all.
    void apikeyMayBeAQueryParameter()
    {
        const QString key = server->publishableKey();
        const HttpResult r = server->send("GET", "/rest/v1/posts?select=id&apikey=" + key, {}, {});
        QCOMPARE(r.status, 200);
    }

    // The key is 46 characters long and starts with the publishable prefix. The key and secret
    // files must have no group or other bits. After a restart, the same key comes back, and both
    // the old access token and the old refresh token still work.
    void keysAndSessionsSurviveARestart()
    {
        const QString key = server->publishableKey();
        QCOMPARE(key.size(), 46);
        QVERIFY(key.startsWith("sb_publishable_"));
        for (const char *name : {"jwt_secret", "publishable_key"}) {
            const QFile::Permissions p = QFile(server->dataDir() + "/" + name).permissions();
            QCOMPARE(
                p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                QFile::Permissions());
        }
        const QJsonObject session = server->signIn(freshAddress());
        QVERIFY(server->restart());
        QCOMPARE(server->publishableKey(), key);
        QCOMPARE(server
                     ->send("GET", "/auth/v1/user", {},
                         server->headers(session.value("access_token").toString()))
                     .status,
            200);
        QCOMPARE(refresh(session.value("refresh_token").toString()).status, 200);
    }
};

// Builds a main without a GUI that runs every test slot of the class.
QTEST_GUILESS_MAIN(TestServerAuth)
#include "test_server_auth.moc"
