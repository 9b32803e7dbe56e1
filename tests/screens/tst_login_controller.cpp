#include "app_root.h"
#include "auth_service.h"
#include "client_test_util.h"
#include "login_screen.h"

#include <QSignalSpy>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

// The sign-in screen's two steps against the real local server.
class TestLoginController : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<AppRoot> m_root;
    int m_counter = 0;

    QString freshEmail() { return QStringLiteral("login.%1@example.com").arg(++m_counter); }
    AuthService &auth() { return AppRoot::lookup<AuthService>(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        m_root = std::make_unique<AppRoot>(*m_client);
    }
    void cleanupTestCase()
    {
        m_root.reset();
        m_client.reset();
    }
    void cleanup()
    {
        if (auth().isLoggedIn())
            await(auth().signOut());
    }

    void startsInTheAddressStep()
    {
        LoginController login;
        QVERIFY(!login.codeSent());
        QVERIFY(!login.busy());
        QCOMPARE(login.error(), QString());
        QCOMPARE(login.subtitle(),
            QStringLiteral("Dela dina upptäckter i natur och historia.\nLogga in med din e-post."));
    }

    // Addresses the screen refuses itself: no request is made (busy never set).
    void addressRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("no at-sign") << QStringLiteral("anna.example.com");
    }
    void addressRefused()
    {
        QFETCH(QString, typed);
        LoginController login;
        login.setEmail(typed);
        QSignalSpy busy(&login, &LoginController::busyChanged);
        await(login.sendCodeTask());
        QCOMPARE(login.error(), QStringLiteral("Skriv en giltig e-postadress"));
        QCOMPARE(busy.count(), 0);
        QVERIFY(!login.codeSent());
    }

    // "@" alone passes the screen's check and is sent; what the backend says is shown.
    void atSignAloneIsSent()
    {
        LoginController login;
        login.setEmail(QStringLiteral("@"));
        QSignalSpy busy(&login, &LoginController::busyChanged);
        await(login.sendCodeTask());
        QVERIFY(busy.count() >= 2); // set, then cleared: a request was made
        QVERIFY(!login.busy());
        QVERIFY(login.error() != QStringLiteral("Skriv en giltig e-postadress"));
        if (!login.codeSent())
            QVERIFY2(login.error().startsWith(QStringLiteral("Kunde inte skicka kod: ")),
                qPrintable(login.error()));
    }

    void codeRequestedForTrimmedAddress()
    {
        LoginController login;
        const QString email = freshEmail();
        login.setEmail(QStringLiteral("  ") + email.toUpper() + QStringLiteral(" "));
        await(login.sendCodeTask());
        QCOMPARE(login.error(), QString());
        QVERIFY(login.codeSent());
        QVERIFY(!login.busy());
        // The subtitle shows the address without the blanks, otherwise as typed.
        QCOMPARE(login.subtitle(), QStringLiteral("Vi skickade en kod till ") + email.toUpper());
        QVERIFY(!m_server.latestCode(email).isEmpty());
    }

    // A refused request: the backend's own text after the prefix, still in the address step.
    void codeRequestFailureShown()
    {
        const QString email = freshEmail();
        await(auth().requestOtp(email));
        LoginController login;
        login.setEmail(email);
        await(login.sendCodeTask()); // a second code within a minute is refused
        QVERIFY(!login.codeSent());
        QVERIFY(!login.busy());
        QVERIFY2(login.error().startsWith(QStringLiteral("Kunde inte skicka kod: ")),
            qPrintable(login.error()));
        QVERIFY(login.error().size() > QStringLiteral("Kunde inte skicka kod: ").size());
    }

    void shortCodeRefused_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << QString();
        QTest::newRow("three digits") << QStringLiteral("123");
        QTest::newRow("three digits in blanks") << QStringLiteral("  123 ");
    }
    void shortCodeRefused()
    {
        QFETCH(QString, code);
        LoginController login;
        login.setEmail(freshEmail());
        login.setCodeSent(true);
        login.setCode(code);
        QSignalSpy busy(&login, &LoginController::busyChanged);
        await(login.verifyCodeTask());
        QCOMPARE(login.error(), QStringLiteral("Skriv hela koden från mailet"));
        QCOMPARE(busy.count(), 0);
        QVERIFY(login.codeSent());
    }

    // Four digits are enough to be sent; a wrong code gives the fixed message, keeps the code.
    void wrongCode()
    {
        LoginController login;
        const QString email = freshEmail();
        login.setEmail(email);
        await(login.sendCodeTask());
        QVERIFY(login.codeSent());
        const QString right = m_server.latestCode(email);
        const QString wrong
            = right.startsWith(QLatin1Char('1')) ? QStringLiteral("2222") : QStringLiteral("1111");
        login.setCode(wrong);
        QSignalSpy busy(&login, &LoginController::busyChanged);
        await(login.verifyCodeTask());
        QVERIFY(busy.count() >= 2);
        QCOMPARE(login.error(), QStringLiteral("Felaktig eller utgången kod"));
        QVERIFY(!login.busy());
        QVERIFY(login.codeSent());
        QCOMPARE(login.code(), wrong);
        QVERIFY(!auth().isLoggedIn());
    }

    // The right code signs in; busy stays set until the gate replaces the screen.
    void rightCodeSignsIn()
    {
        LoginController login;
        const QString email = freshEmail();
        login.setEmail(QStringLiteral(" ") + email);
        await(login.sendCodeTask());
        login.setCode(QStringLiteral(" ") + m_server.latestCode(email) + QStringLiteral(" "));
        await(login.verifyCodeTask());
        QCOMPARE(login.error(), QString());
        QVERIFY(login.busy());
        QVERIFY(auth().isLoggedIn());
        QCOMPARE(auth().email(), std::optional<QString>(email));
    }

    void changeEmailKeepsTheAddress()
    {
        LoginController login;
        login.setEmail(QStringLiteral("kalle@example.com"));
        login.setCodeSent(true);
        login.setCode(QStringLiteral("12"));
        login.setError(QStringLiteral("Skriv hela koden från mailet"));
        login.changeEmail();
        QVERIFY(!login.codeSent());
        QCOMPARE(login.email(), QStringLiteral("kalle@example.com"));
        QCOMPARE(login.code(), QString());
        QCOMPARE(login.error(), QString());
    }

    // A new action clears the previous error as soon as its request starts.
    void newRequestClearsError()
    {
        LoginController login;
        login.setError(QStringLiteral("Skriv en giltig e-postadress"));
        login.setEmail(freshEmail());
        QList<QString> errorsWhileBusy;
        connect(&login, &LoginController::busyChanged, this, [&] {
            if (login.busy())
                errorsWhileBusy << login.error();
        });
        await(login.sendCodeTask());
        QCOMPARE(errorsWhileBusy, QList<QString>{QString()});
    }

    // The screen is gone before the answer arrives: the request ends without touching it.
    void screenGoneDuringRequest_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::newRow("code request") << false;
        QTest::newRow("verification") << true;
    }
    void screenGoneDuringRequest()
    {
        QFETCH(bool, verify);
        const QString email = freshEmail();
        auto *login = new LoginController;
        login->setEmail(email);
        if (verify) {
            await(auth().requestOtp(email));
            login->setCodeSent(true);
            login->setCode(QStringLiteral("0000"));
        }
        QCoro::Task<> task = verify ? login->verifyCodeTask() : login->sendCodeTask();
        QVERIFY(login->busy()); // the request is under way
        delete login;
        await(std::move(task)); // must end quietly
        if (!verify)
            QVERIFY(!m_server.latestCode(email).isEmpty()); // the request itself went through
    }
};

QTEST_GUILESS_MAIN(TestLoginController)
#include "tst_login_controller.moc"
