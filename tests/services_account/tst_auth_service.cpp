/*
 * Tests AuthService against a TestServer, with a WireRecorder placed between the client and the
 * server so the tests can read the request bodies that were actually sent. Each test builds a
 * client with its own temporary folder, wraps it in an AuthService and counts the service's
 * changed signal. Sign-in first requests a one-time code, reads the code back from the server with
 * latestCode, then verifies it. Tests that need the server to vanish start their own TestServer,
 * so stopping it leaves the shared one running for the rest.
 */
#include "auth_service.h"
#include "client_test_util.h"
#include "wire_recorder.h"

#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

class TestAuthService : public QObject {
    Q_OBJECT

private:
    // This server is shared by every test. It is reached only through m_wire, except where
    // signInClient talks to it directly.
    TestServer m_server;
    // Created in initTestCase, only after the server is known to be running, since it needs the
    // server's base URL.
    std::unique_ptr<WireRecorder> m_wire;

    // The client points at the recorder, not the server. The folder keeps each test's stored
    // session apart from the others.
    std::unique_ptr<SupabaseClient> client(const QString &folder)
    {
        return makeClient(m_wire->baseUrl(), m_server.publishableKey(), folder);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
    }

    void nothingWhenSignedOut()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        AuthService service(*c);
        QVERIFY(!service.isLoggedIn());
        QVERIFY(!service.session());
        QVERIFY(!service.user());
        QVERIFY(!service.email());
    }

    // The address is sent trimmed and lower-cased in both calls, the code trimmed; the service is
    // signed in when verification completes and has notified exactly once.
    void signInNormalises_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        // Blanks put on both sides of the code, to check that verifyOtp trims it.
        QTest::addColumn<QString>("codeBlanks");
        QTest::newRow("blanks and capitals")
            << QStringLiteral("  Anna.B@Example.COM  ") << QStringLiteral("anna.b@example.com")
            << QStringLiteral("  ");
        QTest::newRow("tabs and newline")
            << QStringLiteral("\tMIXED.Case@example.org\n")
            << QStringLiteral("mixed.case@example.org") << QStringLiteral("\t");
        QTest::newRow("already clean") << QStringLiteral("clean@example.com")
                                       << QStringLiteral("clean@example.com") << QString();
    }
    void signInNormalises()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, codeBlanks);
        QTemporaryDir dir;
        auto c = client(dir.path());
        AuthService service(*c);
        QList<bool> loggedInAtNotification;
        connect(&service, &AuthService::changed, this,
            [&] { loggedInAtNotification << service.isLoggedIn(); });
        // Clearing the recorder makes the request counts below cover only this test.
        m_wire->clear();

        await(service.requestOtp(typed));
        // The code is looked up under the normalised address, so it is found only if requestOtp
        // sent that form.
        const QString code = m_server.latestCode(sent);
        QVERIFY(!code.isEmpty());
        // Requesting a code does not change the sign-in state, so nothing is signalled.
        QVERIFY(loggedInAtNotification.isEmpty());
        await(service.verifyOtp(typed, codeBlanks + code + codeBlanks));

        QVERIFY(service.isLoggedIn());
        // Exactly one notification, and the service already reports being signed in when it fires.
        QCOMPARE(loggedInAtNotification, QList<bool>{true});
        QCOMPARE(service.email(), std::optional<QString>(sent));
        QCOMPARE(service.user()->id, service.session()->user.id);

        const auto otp = m_wire->requestsTo(QStringLiteral("/auth/v1/otp"));
        const auto verify = m_wire->requestsTo(QStringLiteral("/auth/v1/verify"));
        QCOMPARE(otp.size(), 1);
        QCOMPARE(verify.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(otp[0].body)[QStringLiteral("email")].toString(), sent);
        QCOMPARE(QJsonDocument::fromJson(verify[0].body)[QStringLiteral("email")].toString(), sent);
        QCOMPARE(QJsonDocument::fromJson(verify[0].body)[QStringLiteral("token")].toString(), code);
    }

    void wrongCodeReachesTheCaller()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        AuthService service(*c);
        int notifications = 0;
        connect(&service, &AuthService::changed, this, [&] { ++notifications; });
        await(service.requestOtp(QStringLiteral("wrong@example.com")));
        const QString code = m_server.latestCode(QStringLiteral("wrong@example.com"));
        // Chooses a six-digit code that is sure to differ from the real one.
        const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111")
                                                               : QStringLiteral("000000");
        const auto failure
            = failureOf(service.verifyOtp(QStringLiteral("wrong@example.com"), wrong));
        QVERIFY(failure);
        QCOMPARE(failure->text(), QStringLiteral("Token has expired or is invalid"));
        QVERIFY(!service.isLoggedIn());
        // A rejected code leaves the state unchanged and signals nothing.
        QCOMPARE(notifications, 0);
    }

    // The server is gone when the code is checked: the caller gets a failure it can show, and
    // nobody is signed in.
    void verificationWithServerGone()
    {
        // This test uses its own server, so stopping it does not affect the shared one.
        TestServer own;
        QVERIFY(own.isRunning());
        QTemporaryDir dir;
        auto c = makeClient(own.baseUrl(), own.publishableKey(), dir.path());
        AuthService service(*c);
        int notifications = 0;
        connect(&service, &AuthService::changed, this, [&] { ++notifications; });
        await(service.requestOtp(QStringLiteral("away@example.com")));
        const QString code = own.latestCode(QStringLiteral("away@example.com"));
        own.stop();

        const auto failure = failureOf(service.verifyOtp(QStringLiteral("away@example.com"), code));
        QVERIFY(failure);
        QCOMPARE(failure->text(), QStringLiteral("Ingen anslutning till servern"));
        // A status of 0 means no HTTP response was received at all.
        QCOMPARE(failure->status(), 0);
        QVERIFY(!service.isLoggedIn());
        QVERIFY(!service.session());
        QCOMPARE(notifications, 0);
    }

    void everyEventNotifiesOnce()
    {
        QTemporaryDir dir;
        {
            // The first client signs in and stores its session in dir. It is destroyed at the end
            // of the block, and the next client, using the same folder, restores that session.
            auto first = client(dir.path());
            signInClient(*first, m_server, QStringLiteral("events@example.com"));
        }
        auto c = client(dir.path());
        AuthService service(*c);
        int notifications = 0;
        connect(&service, &AuthService::changed, this, [&] { ++notifications; });
        await(c->initialize()); // restored session
        QCOMPARE(notifications, 1);
        QVERIFY(service.isLoggedIn());
        m_server.advanceClock(2 * 3600); // the next request finds the token expired
        await(c->from(QStringLiteral("profiles")).select().get());
        // The request made after the clock jump accounts for the second notification; sign-out
        // gives the third.
        QCOMPARE(notifications, 2);
        await(service.signOut());
        QCOMPARE(notifications, 3);
        QVERIFY(!service.isLoggedIn());
        QVERIFY(!service.email());
    }

    void signOutWithUnreachableServer()
    {
        TestServer own;
        QVERIFY(own.isRunning());
        QTemporaryDir dir;
        auto c = makeClient(own.baseUrl(), own.publishableKey(), dir.path());
        AuthService service(*c);
        signInClient(*c, own, QStringLiteral("gone@example.com"));
        QVERIFY(service.isLoggedIn());
        int notifications = 0;
        connect(&service, &AuthService::changed, this, [&] { ++notifications; });
        own.stop();
        // Sign-out reports the unreachable server as a failure, yet the local session is still
        // dropped and changed fires once.
        const auto failure = failureOf(service.signOut());
        QVERIFY(failure);
        QVERIFY(!failure->text().isEmpty());
        QVERIFY(!service.isLoggedIn());
        QCOMPARE(notifications, 1);
    }

    void disposeStopsNotifications()
    {
        QTemporaryDir dir;
        auto c = client(dir.path());
        AuthService service(*c);
        int notifications = 0;
        connect(&service, &AuthService::changed, this, [&] { ++notifications; });
        // Once disposed, the service no longer signals changes made through the client itself, but
        // its getters keep working.
        service.dispose();
        signInClient(*c, m_server, QStringLiteral("disposed@example.com"));
        await(c->auth().signOut());
        QCOMPARE(notifications, 0);
        // The getters still read the client.
        QVERIFY(!service.isLoggedIn());
        service.dispose(); // twice is harmless
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
