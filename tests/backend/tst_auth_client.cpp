/*
 * Tests the client's sign-in, restore, refresh and sign-out against a running test server, with a
 * wire recorder in between that logs every HTTP request so a test can count and inspect what went
 * out. Each test builds a client over a temporary folder store, drives it through a scenario, then
 * checks the announced auth events, the current session, the entries in the store file and the
 * recorded requests. Most tests share one server and recorder, both set up by initTestCase before
 * any test runs. Tests that stop the server or move its clock together with the client's start
 * their own, so the shared server's state is left alone.
 */
#include "client_test_util.h"
#include "wire_recorder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

namespace {

// These are the names of the entries the client keeps in the store file, and tests read and write
// those entries only under these exact names.
const QString sessionKey = QStringLiteral("sb-127-auth-token");
const QString verifierKey = QStringLiteral("sb-127-auth-token-code-verifier");

// Every auth event a client announces, in order.
struct EventLog {
    // Events are appended in the order the signal is emitted, so tests can compare the whole
    // sequence against an expected list.
    QList<AuthEvent> events;
    explicit EventLog(AuthClient &auth)
    {
        // The auth object is the context, so the connection is dropped when the auth object is
        // destroyed.
        QObject::connect(&auth, &AuthClient::authStateChanged, &auth,
            [this](AuthEvent event) { events << event; });
    }
    // QList::count returns a qsizetype; it is cast so it compares directly with the int literals
    // used in QCOMPARE.
    int count(AuthEvent event) const { return int(events.count(event)); }
};

// The session entry's value is itself JSON text. A missing entry or text that is not valid JSON
// both end up as an empty object.
QJsonObject storedSession(const QString &folder)
{
    return QJsonDocument::fromJson(storedValues(folder).value(sessionKey).toString().toUtf8())
        .object();
}

// Rewrites the stored session's expiry (seconds from now) through the store itself.
void setStoredExpiry(const QString &folder, qint64 secondsFromNow)
{
    // The expiry is set from the real wall clock, so this only suits clients that read the real
    // clock.
    QJsonObject session = storedSession(folder);
    session[QStringLiteral("expires_at")] = QDateTime::currentSecsSinceEpoch() + secondsFromNow;
    // The entry is written back through the store itself, so its file has the same layout and
    // permissions the client would give it.
    FileSessionStore store(folder);
    await(store.write(
        sessionKey, QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact))));
}

} // namespace

// Each test signs in a new user with a fresh address, so no test depends on the rows or sessions
// of another.
class TestAuthClient : public QObject {
    Q_OBJECT

private:
    // The shared server, used by every test that neither stops it nor needs its clock kept in step
    // with a test clock.
    TestServer m_server;
    // It records the traffic between the clients and m_server. It is created in initTestCase only
    // after the server is known to run, and every test dereferences it.
    std::unique_ptr<WireRecorder> m_wire;
    // It is only ever increased, so each address is new to the server and signs up a new user.
    int m_addressCounter = 0;

    QString freshAddress() { return QStringLiteral("user%1@example.com").arg(++m_addressCounter); }
    // The client talks through the recorder, not straight to the server, so each of its requests
    // is logged.
    std::unique_ptr<SupabaseClient> client(const QString &folder)
    {
        return makeClient(m_wire->baseUrl(), m_server.publishableKey(), folder);
    }

    // Signs a fresh user in through `wire` and leaves the session in the store at `folder`; then
    // moves the client's clock and the server's together to `secondsLeft` before it expires.
    AuthSession storeSessionExpiringIn(TestServer &own, WireRecorder &wire, TestClock &time,
        const ClientTiming &timing, const QString &folder, qint64 secondsLeft)
    {
        AuthSession session;
        {
            // This client lives only inside the block, so when the function returns only the
            // stored session is left behind, not a live client.
            auto first = makeClient(wire.baseUrl(), own.publishableKey(), folder, timing);
            signInClient(*first, own, freshAddress());
            session = *first->auth().currentSession();
        }
        const QDateTime start = time.now();
        // Example: if the server sets expiresAt to T+3600 and secondsLeft is 100, the client clock
        // goes to T+3500.
        time.set(QDateTime::fromSecsSinceEpoch(session.expiresAt - secondsLeft, Qt::UTC));
        // The server's clock is moved by the same span as the client's, so both agree on how much
        // life the token has left.
        own.advanceClock(start.secsTo(time.now()));
        return session;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A server that failed to start makes every test fail here, with its own error text,
        // instead of failing later in a less clear way.
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
    }

    void requestAndVerifyCode()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        EventLog log(c->auth());
        // Every accessTokenChanged value is collected, so the test can check the signal fires
        // exactly once, with the new token.
        QStringList tokens;
        connect(&c->auth(), &AuthClient::accessTokenChanged, this,
            [&tokens](const QString &token) { tokens << token; });
        const QString email = freshAddress();
        // Clearing the log makes the counts below cover only this test's requests.
        m_wire->clear();

        await(c->auth().signInWithOtp(email));
        // The verifier of this request waits in the store, as a JSON string of 112 hex digits.
        const QString stored = storedValues(dir.path()).value(verifierKey).toString();
        // The stored value must be a quote, then 112 lowercase hex digits, then a quote: the
        // verifier kept as a JSON string literal.
        QVERIFY(QRegularExpression(QStringLiteral("^\"[0-9a-f]{112}\"$")).match(stored).hasMatch());
        // mid(1, 112) strips the two quotes and leaves the bare verifier.
        const QString verifier = stored.mid(1, 112);
        const auto otp = m_wire->requestsTo(QStringLiteral("/auth/v1/otp"));
        QCOMPARE(otp.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(otp[0].body).object();
        QCOMPARE(body[QStringLiteral("email")].toString(), email);
        QCOMPARE(body[QStringLiteral("create_user")].toBool(), true);
        QVERIFY(body[QStringLiteral("data")].isObject());
        QCOMPARE(body[QStringLiteral("code_challenge_method")].toString(), QStringLiteral("s256"));
        // The expected challenge is the SHA-256 of the verifier's ASCII bytes, base64url-encoded
        // without padding. That is what the "s256" method names.
        const QByteArray challenge
            = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(body[QStringLiteral("code_challenge")].toString().toLatin1(), challenge);
        QCOMPARE(otp[0].header("apikey"), m_server.publishableKey().toUtf8());
        // Asking for a code announces no event and leaves no session; only verifying the code
        // signs the user in.
        QVERIFY(log.events.isEmpty());
        QVERIFY(!c->auth().currentSession());

        const QString code = m_server.latestCode(email);
        QVERIFY(!code.isEmpty());
        await(c->auth().verifyOtp(email, code));
        // A successful verification announces exactly one SignedIn, and nothing else.
        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::SignedIn});
        const auto session = c->auth().currentSession();
        QVERIFY(session);
        QCOMPARE(c->auth().currentUser()->email, email);
        QVERIFY(!c->auth().currentUser()->id.isEmpty());
        QCOMPARE(tokens, QStringList{session->accessToken});
        const auto verify = m_wire->requestsTo(QStringLiteral("/auth/v1/verify"));
        QCOMPARE(verify.size(), 1);
        const QJsonObject verifyBody = QJsonDocument::fromJson(verify[0].body).object();
        QCOMPARE(verifyBody[QStringLiteral("type")].toString(), QStringLiteral("email"));
        QCOMPARE(verifyBody[QStringLiteral("token")].toString(), code);

        // Persisted under the project's key; the verifier is gone once the code is verified.
        const QJsonObject persisted = storedSession(dir.path());
        QCOMPARE(persisted[QStringLiteral("access_token")].toString(), session->accessToken);
        QCOMPARE(persisted[QStringLiteral("refresh_token")].toString(), session->refreshToken);
        // JSON numbers are read back as doubles; a positive value means an expiry was stored.
        QVERIFY(persisted[QStringLiteral("expires_at")].toDouble() > 0);
        QCOMPARE(persisted[QStringLiteral("user")].toObject()[QStringLiteral("email")].toString(),
            email);
        // Once the code is verified, the verifier entry is removed from the store.
        QVERIFY(!storedValues(dir.path()).contains(verifierKey));
    }

    void wrongCodeFailsWithTheServersText()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        EventLog log(c->auth());
        const QString email = freshAddress();
        await(c->auth().signInWithOtp(email));
        QString wrong = m_server.latestCode(email);
        // The first digit is changed so the code always differs: "123456" becomes "223456", and
        // "523456" becomes "123456".
        wrong[0] = wrong[0] == QLatin1Char('1') ? QLatin1Char('2') : QLatin1Char('1');
        const auto failure = failureOf(c->auth().verifyOtp(email, wrong));
        QVERIFY(failure);
        // The server's status, error code and message all reach the caller unchanged in the Error.
        QCOMPARE(failure->status(), 403);
        QCOMPARE(failure->code(), QStringLiteral("otp_expired"));
        QCOMPARE(failure->text(), QStringLiteral("Token has expired or is invalid"));
        QVERIFY(!c->auth().currentSession());
        QVERIFY(log.events.isEmpty());
        // A failed verification writes no session entry.
        QVERIFY(!storedValues(dir.path()).contains(sessionKey));
    }

    void failedCodeRequestLeavesNoVerifier()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        // The server refuses the malformed address. Only a failing status and a non-empty message
        // are checked, not which ones.
        const auto failure = failureOf(c->auth().signInWithOtp(QStringLiteral("not an address")));
        QVERIFY(failure);
        QVERIFY(failure->status() >= 400);
        QVERIFY(!failure->text().isEmpty());
        // Whether the verifier was never written or was removed on failure, none may remain.
        QVERIFY(!storedValues(dir.path()).contains(verifierKey));
    }

    void sessionSurvivesARestart()
    {
        QTemporaryDir dir;
        auto first = client(dir.path());
        signInClient(*first, m_server, freshAddress());
        const AuthSession before = *first->auth().currentSession();
        // Destroying the first client leaves only the store folder, which the second client then
        // reads.
        first.reset();

        auto second = client(dir.path());
        EventLog log(second->auth());
        // Building a client does not load the store; the stored session only appears after
        // initialize.
        QVERIFY(!second->auth().currentSession());
        await(second->initialize());
        // A restore announces InitialSession once, and not SignedIn.
        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::InitialSession});
        const auto after = second->auth().currentSession();
        QVERIFY(after);
        QCOMPARE(after->accessToken, before.accessToken);
        QCOMPARE(after->refreshToken, before.refreshToken);
        QCOMPARE(after->user.id, before.user.id);
        QCOMPARE(after->user.email, before.user.email);
        // The restored token opens the user's own rows.
        await(second->from(QStringLiteral("profiles"))
                  .upsert(QJsonObject{{QStringLiteral("id"), after->user.id},
                      {QStringLiteral("username"),
                          QStringLiteral("restored-%1").arg(m_addressCounter)}}));
    }

    void unusableStoredSessionLeavesUserSignedOut_data()
    {
        // Each row is a session entry value the client cannot use.
        QTest::addColumn<QString>("value");
        QTest::newRow("not json") << QStringLiteral("{{{");
        QTest::newRow("empty object") << QStringLiteral("{}");
        // This expiry lies far in the future, so the missing refresh token is the only reason this
        // row is unusable.
        QTest::newRow("no refresh token") << QStringLiteral(
            "{\"access_token\":\"a\",\"expires_at\":99999999999,\"expires_in\":3600}");
        QTest::newRow("no expiry") << QStringLiteral(
            "{\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in\":3600}");
        // All the expected keys are present, but each holds a JSON type other than the one the
        // client needs.
        QTest::newRow("wrong types")
            << QStringLiteral("{\"access_token\":1,\"refresh_token\":[],\"expires_at\":\"x\"}");
    }
    void unusableStoredSessionLeavesUserSignedOut()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        FileSessionStore store(dir.path());
        // The entry is written before the client exists, so the client meets it only on
        // initialize.
        await(store.write(sessionKey, value));
        auto c = client(dir.path());
        EventLog log(c->auth());
        await(c->initialize()); // never throws
        // The bad entry is dropped from memory and removed from the store, yet InitialSession is
        // still announced so listeners learn the start is over.
        QVERIFY(!c->auth().currentSession());
        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::InitialSession});
        QVERIFY(!storedValues(dir.path()).contains(sessionKey));
    }

    void expiredStoredSessionIsRefreshedAtStart()
    {
        QTemporaryDir dir;
        auto first = client(dir.path());
        signInClient(*first, m_server, freshAddress());
        const AuthSession before = *first->auth().currentSession();
        first.reset();
        // The expiry is ten seconds in the past by the real clock, so a restore has to refresh the
        // session before using it.
        setStoredExpiry(dir.path(), -10);

        auto second = client(dir.path());
        m_wire->clear();
        await(second->initialize());
        const auto after = second->auth().currentSession();
        QVERIFY(after);
        // A restore of a session that has run out makes exactly one request to the token endpoint.
        QCOMPARE(m_wire->requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
        QVERIFY(after->refreshToken != before.refreshToken); // rotated
        QVERIFY(after->expiresAt > QDateTime::currentSecsSinceEpoch());
        QCOMPARE(after->user.id, before.user.id);
        // The rotated refresh token is the one written back to the store.
        QCOMPARE(storedSession(dir.path())[QStringLiteral("refresh_token")].toString(),
            after->refreshToken);
    }

    void revokedStoredSessionLeavesUserSignedOut()
    {
        QTemporaryDir dir;
        auto first = client(dir.path());
        signInClient(*first, m_server, freshAddress());
        // The stored text is copied before signOut removes the entry, so it can be put back
        // afterwards.
        const QString saved = storedValues(dir.path()).value(sessionKey).toString();
        await(first->auth().signOut()); // ends the session on the server
        first.reset();
        FileSessionStore store(dir.path());
        // The session the server has just ended is put back, and then made expired, so the restore
        // has to try a refresh, which the server refuses.
        await(store.write(sessionKey, saved));
        setStoredExpiry(dir.path(), -10);

        auto second = client(dir.path());
        EventLog log(second->auth());
        await(second->initialize());
        // A refused refresh at start signs the user out quietly. Only InitialSession is announced,
        // and the entry is removed.
        QVERIFY(!second->auth().currentSession());
        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::InitialSession});
        QVERIFY(!storedValues(dir.path()).contains(sessionKey));
    }

    void unreachableServerAtStartKeepsTheStoredSession()
    {
        QTemporaryDir dir;
        auto first = client(dir.path());
        signInClient(*first, m_server, freshAddress());
        first.reset();
        setStoredExpiry(dir.path(), -10);
        const QString saved = storedValues(dir.path()).value(sessionKey).toString();

        // The client points at a port where nothing listens, so every request fails to connect.
        auto offline = makeClient(closedAddress(), m_server.publishableKey(), dir.path());
        EventLog log(offline->auth());
        await(offline->initialize());
        // No session is in force, but the stored entry is left exactly as it was.
        QVERIFY(!offline->auth().currentSession());
        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::InitialSession});
        // Kept for a start with the server in reach.
        QCOMPARE(storedValues(dir.path()).value(sessionKey).toString(), saved);
    }

    // The server finds the token expired: it is refreshed once and the request sent again.
    void refusedTokenIsRefreshedAndTheRequestRetried()
    {
        // The shared server's clock is moved two hours ahead, past the 3600-second token life. The
        // server now refuses the access token, while the client, on the real clock, still takes it
        // as valid.
        QTemporaryDir dir;
        auto c = client(dir.path());
        signInClient(*c, m_server, freshAddress());
        const AuthSession before = *c->auth().currentSession();
        EventLog log(c->auth());
        m_server.advanceClock(2 * 3600);
        m_wire->clear();

        // Two requests at once share one refresh.
        auto first = c->from(QStringLiteral("profiles"))
                         .select()
                         .eq(QStringLiteral("id"), before.user.id)
                         .get();
        // Both requests are created before either is awaited, so a single refusal-and-refresh has
        // to serve them both.
        auto second = c->from(QStringLiteral("posts"))
                          .select()
                          .eq(QStringLiteral("user_id"), before.user.id)
                          .get();
        await(std::move(first));
        await(std::move(second));

        // One TokenRefreshed covers both requests.
        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::TokenRefreshed});
        const auto after = c->auth().currentSession();
        QVERIFY(after);
        QVERIFY(after->accessToken != before.accessToken);
        QCOMPARE(m_wire->requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
        // It counts the data requests sent with the old token: one for each of the two requests,
        // so each went out once before being retried.
        int refused = 0;
        for (const RecordedRequest &request : m_wire->requests()) {
            if (request.path().startsWith("/rest/v1/")
                && request.header("authorization") == "Bearer " + before.accessToken.toUtf8())
                ++refused;
        }
        QCOMPARE(refused, 2);
        // The profiles request was sent twice: first with the old token, and then the retry, which
        // carries the new one.
        QCOMPARE(m_wire->requestsTo(QStringLiteral("/rest/v1/profiles")).size(), 2);
        QCOMPARE(
            m_wire->requestsTo(QStringLiteral("/rest/v1/profiles")).last().header("authorization"),
            "Bearer " + after->accessToken.toUtf8());
        // The renewed access token is persisted.
        QCOMPARE(storedSession(dir.path())[QStringLiteral("access_token")].toString(),
            after->accessToken);
    }

    // Refreshes started at once on different paths (a restore of a session that ran out, an
    // explicit refresh, a request whose token the server refuses) share one request to the
    // server: a second one would present the same refresh token again. Every caller ends with
    // the renewed session, which keeps working.
    void simultaneousRefreshesSendOneRequest_data()
    {
        QTest::addColumn<bool>("restoredFirst"); // a session is in force before the triggers
        QTest::addColumn<QStringList>("triggers");
        // "restore" calls initialize, "refresh" calls refreshSession, and "request" runs a select
        // on posts. Restore rows start from an expired stored session; the other rows start from a
        // session already restored, whose access token the server then refuses.
        QTest::newRow("two restores") << false << QStringList{"restore", "restore"};
        QTest::newRow("a restore and a refresh") << false << QStringList{"restore", "refresh"};
        QTest::newRow("two refreshes") << true << QStringList{"refresh", "refresh"};
        QTest::newRow("a refresh and a refused request")
            << true << QStringList{"refresh", "request"};
    }
    void simultaneousRefreshesSendOneRequest()
    {
        QFETCH(bool, restoredFirst);
        QFETCH(QStringList, triggers);
        QTemporaryDir dir;
        auto first = client(dir.path());
        signInClient(*first, m_server, freshAddress());
        const AuthSession before = *first->auth().currentSession();
        first.reset();

        auto c = client(dir.path());
        // The restore here uses the stored session as it is; the check below shows no refresh
        // happened.
        if (restoredFirst) {
            await(c->initialize());
            QCOMPARE(c->auth().currentSession()->refreshToken, before.refreshToken);
            m_server.advanceClock(2 * 3600); // the access token is refused from now on
        } else {
            // Otherwise, the stored session has run out, so each restore trigger has to refresh
            // it.
            setStoredExpiry(dir.path(), -10);
        }
        // The log is attached after any earlier initialize, so it counts only the events caused by
        // the triggers.
        EventLog log(c->auth());
        m_wire->clear();

        // All the tasks are created in the loop before any of them is awaited.
        std::vector<QCoro::Task<>> running;
        for (const QString &trigger : std::as_const(triggers)) {
            if (trigger == QLatin1String("restore"))
                running.push_back(c->initialize());
            else if (trigger == QLatin1String("refresh"))
                running.push_back(c->auth().refreshSession());
            else
                running.push_back([](SupabaseClient &client) -> QCoro::Task<> {
                    // The lambda coroutine takes the client by reference and is called at once, so
                    // its task is stored like the others.
                    co_await client.from(QStringLiteral("posts")).select().get();
                }(*c));
        }
        // Each task is awaited in turn, and a failure is reported with its own text.
        for (QCoro::Task<> &task : running) {
            const std::optional<Error> failure = failureOf(std::move(task));
            QVERIFY2(!failure, failure ? qPrintable(failure->text()) : "");
        }

        // However many triggers there are, exactly one token request goes out.
        QCOMPARE(m_wire->requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
        const auto after = c->auth().currentSession();
        QVERIFY(after);
        QVERIFY(after->refreshToken != before.refreshToken);
        QCOMPARE(log.count(AuthEvent::SignedOut), 0);
        // Worked case: in "two restores", initialize runs twice but InitialSession is announced
        // once. A refresh made during a restore counts as InitialSession, not as TokenRefreshed,
        // even in "a restore and a refresh".
        QCOMPARE(log.count(AuthEvent::InitialSession), restoredFirst ? 0 : 1);
        QCOMPARE(log.count(AuthEvent::TokenRefreshed), restoredFirst ? 1 : 0);
        // The renewed session is good on the server: a request goes through with it and the
        // session can be renewed again.
        await(c->from(QStringLiteral("profiles")).select().get());
        QCOMPARE(
            m_wire->requestsTo(QStringLiteral("/rest/v1/profiles")).last().header("authorization"),
            "Bearer " + after->accessToken.toUtf8());
        // Renewing a second time succeeds, which shows the server holds the rotated refresh token
        // the client kept.
        await(c->auth().refreshSession());
        QVERIFY(c->auth().currentSession());
        QCOMPARE(log.count(AuthEvent::SignedOut), 0);
    }

    // When the session is renewed, by the client's clock: at start when the token runs out
    // within the request margin (or has run out), otherwise by the timer, the lead time before
    // the token's expiry. The server's clock is moved along with the client's.
    void refreshSchedule_data()
    {
        QTest::addColumn<qint64>("secondsLeft"); // of the stored token's life at start
        QTest::addColumn<bool>("refreshedAtStart");
        QTest::addColumn<qint64>("timerDueInSecs");
        // Example: with 3600 seconds left, the timer is due in 3480, so the lead time is 120
        // seconds.
        QTest::newRow("an hour left") << qint64(3600) << false << qint64(3480);
        // Here 123 seconds are left, 3 more than the 120-second lead time, so the timer is due in
        // 3 seconds and nothing happens at start.
        QTest::newRow("just over the lead time") << qint64(123) << false << qint64(3);
        // Here 29 seconds are left, which is inside the request margin, so the session is
        // refreshed at start. The new 3600-second token then sets the timer 3480 seconds out.
        QTest::newRow("inside the request margin") << qint64(29) << true << qint64(3480);
        QTest::newRow("run out") << qint64(-10) << true << qint64(3480);
    }
    void refreshSchedule()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(bool, refreshedAtStart);
        QFETCH(qint64, timerDueInSecs);
        // The test uses its own server, so moving that server's clock leaves the shared one alone.
        TestServer own;
        QVERIFY(own.isRunning());
        WireRecorder wire(own.baseUrl());
        QTemporaryDir dir;
        // The test clock stands still from its creation, and the client reads time only through
        // timing.clock.
        TestClock time;
        ClientTiming timing;
        timing.clock = time.clock();
        const AuthSession before
            = storeSessionExpiringIn(own, wire, time, timing, dir.path(), secondsLeft);
        // The rows rely on tokens lasting 3600 seconds.
        QCOMPARE(before.expiresIn, qint64(3600));

        auto c = makeClient(wire.baseUrl(), own.publishableKey(), dir.path(), timing);
        // The log is cleared after sign-in, so only the requests made by initialize are counted.
        wire.clear();
        await(c->initialize());
        const auto after = c->auth().currentSession();
        QVERIFY(after);
        QCOMPARE(
            wire.requestsTo(QStringLiteral("/auth/v1/token")).size(), refreshedAtStart ? 1 : 0);
        QCOMPARE(after->refreshToken != before.refreshToken, refreshedAtStart);
        QCOMPARE(after->user.id, before.user.id);
        // nextRefresh is an absolute time; it is measured from the client's frozen clock.
        const qint64 dueIn = time.now().secsTo(*c->auth().nextRefresh());
        if (refreshedAtStart) {
            // The new expiry is by the server's clock, which also counted the test's own seconds.
            QVERIFY2(qAbs(dueIn - timerDueInSecs) <= 2, qPrintable(QString::number(dueIn)));
        } else {
            // Without a refresh, the expiry and the clock are both fixed, so the difference is
            // exact: 3600 − 120 = 3480.
            QCOMPARE(dueIn, timerDueInSecs);
        }
    }

    // Inside the lead time but outside the request margin: nothing at start, and the timer, due
    // at once, renews the session without any request asking for it (once).
    void timerRefreshesWhenDue()
    {
        // The test uses its own server, so its clock can follow the test clock.
        TestServer own;
        QVERIFY(own.isRunning());
        WireRecorder wire(own.baseUrl());
        QTemporaryDir dir;
        TestClock time;
        ClientTiming timing;
        timing.clock = time.clock();
        // With 100 seconds left, the session is 20 seconds inside the 120-second lead time but
        // outside the request margin.
        const AuthSession before = storeSessionExpiringIn(own, wire, time, timing, dir.path(), 100);

        auto c = makeClient(wire.baseUrl(), own.publishableKey(), dir.path(), timing);
        EventLog log(c->auth());
        wire.clear();
        await(c->initialize());
        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::InitialSession});
        QCOMPARE(c->auth().currentSession()->accessToken, before.accessToken);
        QVERIFY(wire.requestsTo(QStringLiteral("/auth/v1/token")).isEmpty());

        // QTRY_COMPARE keeps the event loop running until the timer's refresh has been announced,
        // or until its timeout.
        QTRY_COMPARE(log.count(AuthEvent::TokenRefreshed), 1);
        const AuthSession renewed = *c->auth().currentSession();
        QVERIFY(renewed.accessToken != before.accessToken);
        QVERIFY(renewed.refreshToken != before.refreshToken);
        QCOMPARE(storedSession(dir.path())[QStringLiteral("refresh_token")].toString(),
            renewed.refreshToken);
        // The renewed token is not due again for most of its life: a request answered after the
        // refresh shows that no second refresh went out.
        QVERIFY(time.now().secsTo(*c->auth().nextRefresh()) > 3000);
        await(c->from(QStringLiteral("posts")).select().get());
        QCOMPARE(wire.requestsTo(QStringLiteral("/auth/v1/token")).size(), 1);
        QCOMPARE(log.count(AuthEvent::TokenRefreshed), 1);
    }

    // The server goes away between the code request and the verification: a clear failure, no
    // session, no event, and the verifier of the code kept, so that the same code still signs
    // in once the server is back.
    void verificationWithServerGone()
    {
        // The test needs its own server because it stops and restarts it.
        TestServer own;
        QVERIFY(own.isRunning());
        QTemporaryDir dir;
        const QString email = QStringLiteral("gone@example.com");
        auto c = makeClient(own.baseUrl(), own.publishableKey(), dir.path());
        EventLog log(c->auth());
        await(c->auth().signInWithOtp(email));
        const QString code = own.latestCode(email);
        // The verifier text is kept so the test can show it survives the failed verification
        // unchanged.
        const QString verifier = storedValues(dir.path()).value(verifierKey).toString();
        QVERIFY(!verifier.isEmpty());
        own.stop();

        const auto failure = failureOf(c->auth().verifyOtp(email, code));
        QVERIFY(failure);
        // With no HTTP answer there is no status, so status is 0, and the message is the client's
        // own, not one from a server.
        QCOMPARE(failure->text(), QStringLiteral("Ingen anslutning till servern"));
        QCOMPARE(failure->status(), 0);
        QVERIFY(!c->auth().currentSession());
        QVERIFY(log.events.isEmpty());
        QVERIFY(!storedValues(dir.path()).contains(sessionKey));
        QCOMPARE(storedValues(dir.path()).value(verifierKey).toString(), verifier);

        QVERIFY(own.restart()); // same data, perhaps another port
        // A new client at the restarted server's address finds the verifier in the same folder, so
        // the old code still works.
        auto again = makeClient(own.baseUrl(), own.publishableKey(), dir.path());
        EventLog laterLog(again->auth());
        await(again->auth().verifyOtp(email, code));
        QVERIFY(again->auth().currentSession());
        QCOMPARE(laterLog.events, QList<AuthEvent>{AuthEvent::SignedIn});
        // The verifier entry is removed only once verification succeeds.
        QVERIFY(!storedValues(dir.path()).contains(verifierKey));
    }

    void signOutForgetsFirstThenTellsTheServer()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        signInClient(*c, m_server, freshAddress());
        const AuthSession dropped = *c->auth().currentSession();
        m_wire->clear();
        // −1 marks a slot that never ran; the slot records what was true at the moment SignedOut
        // was emitted.
        int logoutsSeenAtSignOut = -1;
        bool sessionGoneAtSignOut = false;
        connect(&c->auth(), &AuthClient::authStateChanged, this, [&](AuthEvent event) {
            if (event != AuthEvent::SignedOut)
                return;
            logoutsSeenAtSignOut
                = int(m_wire->requestsTo(QStringLiteral("/auth/v1/logout")).size());
            sessionGoneAtSignOut = !c->auth().currentSession();
        });
        EventLog log(c->auth());
        await(c->auth().signOut());

        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::SignedOut});
        // No logout request had been recorded when SignedOut fired, so the client forgets the
        // session locally before it contacts the server.
        QCOMPARE(logoutsSeenAtSignOut, 0);
        QVERIFY(sessionGoneAtSignOut);
        const auto logout = m_wire->requestsTo(QStringLiteral("/auth/v1/logout"));
        QCOMPARE(logout.size(), 1);
        // The logout asks only for this session to end, through the scope=local query.
        QCOMPARE(logout[0].target, QByteArray("/auth/v1/logout?scope=local"));
        // The logout request carries the access token of the session being dropped.
        QCOMPARE(logout[0].header("authorization"), "Bearer " + dropped.accessToken.toUtf8());
        QVERIFY(!storedValues(dir.path()).contains(sessionKey));
        // The server ended the session: its refresh token no longer works.
        const HttpResult refresh
            = m_server.send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), dropped.refreshToken}})
                    .toJson(),
                m_server.headers());
        // The server answers 400 to the old refresh token, which shows the logout reached it.
        QCOMPARE(refresh.status, 400);
    }

    void signOutIgnoresASessionAlreadyEnded()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        signInClient(*c, m_server, freshAddress());
        const QString token = c->auth().currentSession()->accessToken;
        // The session is ended straight through the server, behind the client's back.
        const HttpResult ended = m_server.send(
            "POST", QStringLiteral("/auth/v1/logout?scope=local"), {}, m_server.headers(token));
        QCOMPARE(ended.status, 204);
        // The client's own logout then meets a session that has already ended, and must not fail.
        const auto failure = failureOf(c->auth().signOut());
        QVERIFY2(!failure, failure ? qPrintable(failure->text()) : "");
        QVERIFY(!c->auth().currentSession());
    }

    void signOutWithUnreachableServerStillSignsOut()
    {
        TestServer own;
        QVERIFY(own.isRunning());
        QTemporaryDir dir;
        // The test uses its own server because it stops it before signing out.
        auto c = makeClient(own.baseUrl(), own.publishableKey(), dir.path());
        signInClient(*c, own, QStringLiteral("away@example.com"));
        EventLog log(c->auth());
        QStringList tokens;
        connect(&c->auth(), &AuthClient::accessTokenChanged, this,
            [&tokens](const QString &token) { tokens << token; });
        own.stop();

        // The logout request fails with status 0, yet the local sign-out has already happened.
        const auto failure = failureOf(c->auth().signOut());
        QVERIFY(failure);
        QCOMPARE(failure->status(), 0);
        QVERIFY(!failure->text().isEmpty());
        QVERIFY(!c->auth().currentSession());
        QCOMPARE(log.events, QList<AuthEvent>{AuthEvent::SignedOut});
        // accessTokenChanged fires once, with an empty token.
        QCOMPARE(tokens, QStringList{QString()});
        QVERIFY(!storedValues(dir.path()).contains(sessionKey));
    }

    void sessionFileIsOwnerOnly()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        signInClient(*c, m_server, freshAddress());
        // The permissions are those of the file the client wrote at sign-in.
        const QFile::Permissions mode = QFile::permissions(FileSessionStore(dir.path()).filePath());
        // QFile's User flags describe the user running the test, so they are masked out. What
        // remains must be exactly owner read and write: no owner execute, and nothing for group or
        // others.
        QCOMPARE(mode & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner);
    }
};

// Only a QCoreApplication is needed. The moc include is required because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TestAuthClient)
#include "tst_auth_client.moc"
