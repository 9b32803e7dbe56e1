/*
 * Tests the sign-in screen's controller in its two steps, the address step and the code step,
 * against a running local server reached through a real client and the services wired onto it.
 * initTestCase builds the client and the service registry once. Each test then makes its own
 * LoginController over that registry, drives it with setEmail or setCode and the awaited
 * sendCodeTask or verifyCodeTask, and reads error, busy, codeSent and subtitle afterwards. cleanup
 * signs out after every test, so a sign-in from one test does not reach the next. SceneState puts
 * a controller straight into a chosen state without any request, and the server's latestCode reads
 * the code it issued for an address.
 */
#include "auth_service.h"
#include "client_test_util.h"
#include "login_screen.h"
#include "scene_state.h"
#include "service_registry.h"
#include "service_wiring.h"

#include <QSignalSpy>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

// The sign-in screen's two steps against the real local server.
class TestLoginController : public QObject {
    Q_OBJECT

private:
    // initTestCase fails the whole run, showing the server's error text, when this server is not
    // running.
    TestServer m_server;
    // Temporary directory passed to makeClient as the client's store path; it lives as long as the
    // test object.
    QTemporaryDir m_store;
    // Held by pointer so the client can be built only after the server check, and released in
    // cleanupTestCase after the registry.
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    // Sets a controller's state directly from a name-to-value map; login() returns false, warns,
    // and sets nothing on a bad entry, as sceneStateRefusesBadInput shows.
    SceneState m_scenes;
    // Gives every generated address its own number, so a code or a refused repeat request in one
    // test never meets another test's address.
    int m_counter = 0;

    QString freshEmail() { return QStringLiteral("login.%1@example.com").arg(++m_counter); }
    // Valid only between initTestCase and cleanupTestCase, while m_services is set.
    AuthService &auth() { return m_services->get<AuthService>(); }

private slots:
    // The order matters: the client is initialized before the services are wired over it.
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
    }
    // The registry is reset before the client because its services were wired over *m_client.
    void cleanupTestCase()
    {
        m_services.reset();
        m_client.reset();
    }
    void cleanup()
    {
        // Only signs out when a session exists, as rightCodeSignsIn and screenGoneDuringRequest
        // can leave one behind.
        if (auth().isLoggedIn())
            await(auth().signOut());
    }

    // A fresh controller is in the address step: no code sent, not busy, no error, and the
    // address-step subtitle.
    void startsInTheAddressStep()
    {
        LoginController login(*m_services);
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
    // A refused address sets the message at once and leaves codeSent false; a busy count of zero
    // shows no request was made.
    void addressRefused()
    {
        QFETCH(QString, typed);
        LoginController login(*m_services);
        login.setEmail(typed);
        // The spy is made after setEmail, so it counts only busy changes caused by sendCodeTask.
        QSignalSpy busy(&login, &LoginController::busyChanged);
        await(login.sendCodeTask());
        QCOMPARE(login.error(), QStringLiteral("Skriv en giltig e-postadress"));
        QCOMPARE(busy.count(), 0);
        QVERIFY(!login.codeSent());
    }

    // "@" alone passes the screen's check and is sent; the backend refuses it, and its own
    // text is shown after the prefix.
    void atSignAloneIsSent()
    {
        LoginController login(*m_services);
        login.setEmail(QStringLiteral("@"));
        QSignalSpy busy(&login, &LoginController::busyChanged);
        await(login.sendCodeTask());
        QCOMPARE(busy.count(), 2); // set, then cleared: a request was made
        QVERIFY(!login.busy());
        QVERIFY(!login.codeSent());
        QCOMPARE(login.error(),
            QStringLiteral(
                "Kunde inte skicka kod: Unable to validate email address: invalid format"));
    }

    // The address is sent padded with blanks and upper-cased; the code is then looked up with the
    // plain lower-case address.
    void codeRequestedForTrimmedAddress()
    {
        LoginController login(*m_services);
        const QString email = freshEmail();
        login.setEmail(QStringLiteral("  ") + email.toUpper() + QStringLiteral(" "));
        await(login.sendCodeTask());
        QCOMPARE(login.error(), QString());
        QVERIFY(login.codeSent());
        QVERIFY(!login.busy());
        // The subtitle shows the address without the blanks, otherwise as typed.
        QCOMPARE(login.subtitle(), QStringLiteral("Vi skickade en kod till ") + email.toUpper());
        // A code exists on the server for the address, so the trimmed request really reached it.
        QVERIFY(!m_server.latestCode(email).isEmpty());
    }

    // A refused request: the backend's own text after the prefix, still in the address step.
    void codeRequestFailureShown()
    {
        // Requesting a code through AuthService first makes the screen's own request the second
        // one within a minute.
        const QString email = freshEmail();
        await(auth().requestOtp(email));
        LoginController login(*m_services);
        login.setEmail(email);
        await(login.sendCodeTask()); // a second code within a minute is refused
        QVERIFY(!login.codeSent());
        QVERIFY(!login.busy());
        QVERIFY2(login.error().startsWith(QStringLiteral("Kunde inte skicka kod: ")),
            qPrintable(login.error()));
        // The backend's text is not fixed here, so only the prefix and a non-empty rest after it
        // are checked.
        QVERIFY(login.error().size() > QStringLiteral("Kunde inte skicka kod: ").size());
    }

    void shortCodeRefused_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << QString();
        QTest::newRow("three digits") << QStringLiteral("123");
        QTest::newRow("three digits in blanks") << QStringLiteral("  123 ");
    }
    // After trimming, fewer than four digits is refused without a request: "  123 " becomes "123",
    // three digits, and busy never changes.
    void shortCodeRefused()
    {
        QFETCH(QString, code);
        LoginController login(*m_services);
        // SceneState puts the controller straight into the code step for a fresh address; no code
        // was ever issued for it.
        QVERIFY(m_scenes.login(&login, {{"email", freshEmail()}, {"codeSent", true}}));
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
        LoginController login(*m_services);
        const QString email = freshEmail();
        login.setEmail(email);
        await(login.sendCodeTask());
        QVERIFY(login.codeSent());
        // The wrong code differs from the right one in its first digit: a right code of "123456"
        // gives "2222", any code not starting with 1 gives "1111".
        const QString right = m_server.latestCode(email);
        const QString wrong
            = right.startsWith(QLatin1Char('1')) ? QStringLiteral("2222") : QStringLiteral("1111");
        login.setCode(wrong);
        QSignalSpy busy(&login, &LoginController::busyChanged);
        await(login.verifyCodeTask());
        // At least two busy changes means the verification was sent and ended.
        QVERIFY(busy.count() >= 2);
        QCOMPARE(login.error(), QStringLiteral("Felaktig eller utgången kod"));
        QVERIFY(!login.busy());
        QVERIFY(login.codeSent());
        // The wrong code stays in the field, so the user can correct it.
        QCOMPARE(login.code(), wrong);
        QVERIFY(!auth().isLoggedIn());
    }

    // The right code signs in; busy stays set until the gate replaces the screen.
    void rightCodeSignsIn()
    {
        LoginController login(*m_services);
        const QString email = freshEmail();
        login.setEmail(QStringLiteral(" ") + email);
        await(login.sendCodeTask());
        // The code is padded with blanks on both sides; verification still succeeds, so it is
        // trimmed before sending.
        login.setCode(QStringLiteral(" ") + m_server.latestCode(email) + QStringLiteral(" "));
        await(login.verifyCodeTask());
        QCOMPARE(login.error(), QString());
        // After a successful sign-in busy is not cleared by the controller.
        QVERIFY(login.busy());
        QVERIFY(auth().isLoggedIn());
        // The stored address is the trimmed one, without the leading blank given to setEmail.
        QCOMPARE(auth().email(), std::optional<QString>(email));
    }

    void changeEmailKeepsTheAddress()
    {
        LoginController login(*m_services);
        // SceneState sets up the code step with a partial code and an error, without any request.
        QVERIFY(m_scenes.login(&login,
            {{"email", QStringLiteral("kalle@example.com")}, {"codeSent", true},
                {"code", QStringLiteral("12")},
                {"error", QStringLiteral("Skriv hela koden från mailet")}}));
        QVERIFY(login.codeSent());
        // changeEmail returns to the address step, keeps the address, and clears the code and the
        // error.
        login.changeEmail();
        QVERIFY(!login.codeSent());
        QCOMPARE(login.email(), QStringLiteral("kalle@example.com"));
        QCOMPARE(login.code(), QString());
        QCOMPARE(login.error(), QString());
    }

    // A new action clears the previous error as soon as its request starts.
    void newRequestClearsError()
    {
        LoginController login(*m_services);
        // The screen starts with an error already shown, so the test can see when it is cleared.
        QVERIFY(m_scenes.login(&login,
            {{"error", QStringLiteral("Skriv en giltig e-postadress")}, {"email", freshEmail()}}));
        QList<QString> errorsWhileBusy;
        // Records the error at each moment busy turns on.
        connect(&login, &LoginController::busyChanged, this, [&] {
            if (login.busy())
                errorsWhileBusy << login.error();
        });
        await(login.sendCodeTask());
        // Exactly one entry, empty: busy was set once, and the old error was already gone by then.
        QCOMPARE(errorsWhileBusy, QList<QString>{QString()});
    }

    // The screen is gone before the answer arrives: the request ends without touching it, and
    // what it asked for still happens on the server.
    void screenGoneDuringRequest_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("rightCode");
        QTest::newRow("code request") << false << false;
        QTest::newRow("verification, right code") << true << true;
        QTest::newRow("verification, wrong code") << true << false;
    }
    void screenGoneDuringRequest()
    {
        QFETCH(bool, verify);
        QFETCH(bool, rightCode);
        const QString email = freshEmail();
        // Made on the heap so it can be deleted while its request is still under way.
        auto *login = new LoginController(*m_services);
        login->setEmail(email);
        if (verify) {
            await(auth().requestOtp(email));
            const QString right = m_server.latestCode(email);
            const QString wrong = right.startsWith(QLatin1Char('1')) ? QStringLiteral("2222")
                                                                     : QStringLiteral("1111");
            // Only codeSent is set; the address comes from the setEmail call above.
            QVERIFY(m_scenes.login(login, {{"codeSent", true}}));
            login->setCode(rightCode ? right : wrong);
        }
        QCoro::Task<> task = verify ? login->verifyCodeTask() : login->sendCodeTask();
        // Busy is already set right after the task is made, so the task ran up to its first wait
        // before returning.
        QVERIFY(login->busy()); // the request is under way
        delete login;
        // The task runs on after its controller is gone and must finish without using it.
        await(std::move(task)); // must end quietly
        // The request itself still reaches the server: a code is issued, or the session matches
        // whether the code was right.
        if (!verify)
            QVERIFY(!m_server.latestCode(email).isEmpty());
        else
            QCOMPARE(auth().isLoggedIn(), rightCode);
    }

    // A code pasted from a mail keeps its digits whatever white space surrounds them; anything
    // but digits and white space, or too many digits, leaves the code as it was.
    void pastedCode_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("code");
        const QString before = QStringLiteral("12");
        QTest::newRow("digits") << QStringLiteral("482193") << QStringLiteral("482193");
        QTest::newRow("blanks around") << QStringLiteral("  482193 ") << QStringLiteral("482193");
        QTest::newRow("line break after") << QStringLiteral("482193\n") << QStringLiteral("482193");
        QTest::newRow("line breaks and tab")
            << QStringLiteral("\r\n\t482193\r\n") << QStringLiteral("482193");
        QTest::newRow("grouped") << QStringLiteral("482 193") << QStringLiteral("482193");
        QTest::newRow("no-break space")
            << QStringLiteral("482\u00a0193") << QStringLiteral("482193");
        QTest::newRow("white space only") << QStringLiteral(" \n ") << QString();
        QTest::newRow("ten digits")
            << QStringLiteral(" 1234567890\n") << QStringLiteral("1234567890");
        QTest::newRow("eleven digits") << QStringLiteral("12345678901") << before;
        QTest::newRow("letters") << QStringLiteral("Kod: 482193") << before;
        QTest::newRow("dash") << QStringLiteral("482-193") << before;
        QTest::newRow("other digits") << QStringLiteral("\u0664\u0668\u0662\u0661") << before;
    }
    void pastedCode()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, code);
        LoginController login(*m_services);
        // A known earlier value, so a refused paste can be seen to leave "12" in place.
        login.setCode(QStringLiteral("12"));
        login.setCode(pasted);
        QCOMPARE(login.code(), code);
        // acceptedCode has a value exactly when the paste was taken; "white space only" is
        // accepted as an empty code, while "12345678901", eleven digits, is refused.
        QCOMPARE(LoginController::acceptedCode(pasted).has_value(), code != QStringLiteral("12"));
    }

    // Without services (a preview of the screen) an action reports a clear failure.
    void withoutServices_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("error");
        QTest::newRow("code request")
            << false << QStringLiteral("Kunde inte skicka kod: appen är inte startad");
        QTest::newRow("verification") << true << QStringLiteral("Felaktig eller utgången kod");
    }
    void withoutServices()
    {
        QFETCH(bool, verify);
        QFETCH(QString, error);
        // Built without a registry, so neither action has services to call; codeSent stays false
        // either way.
        LoginController login;
        login.setEmail(QStringLiteral("anna@example.com"));
        login.setCode(QStringLiteral("482193"));
        await(verify ? login.verifyCodeTask() : login.sendCodeTask());
        QCOMPARE(login.error(), error);
        QVERIFY(!login.busy());
        QVERIFY(!login.codeSent());
    }

    // The way in for still pictures sets nothing when a name or a value is wrong.
    void sceneStateRefusesBadInput_data()
    {
        QTest::addColumn<QVariantMap>("state");
        QTest::addColumn<QString>("warning");
        QTest::newRow("unknown name")
            << QVariantMap{{"busy", true}, {"spinning", true}}
            << QStringLiteral("SceneState: the sign-in screen has no state \"spinning\"");
        QTest::newRow("wrong type")
            << QVariantMap{{"busy", true}, {"codeSent", QStringLiteral("yes")}}
            << QStringLiteral(
                   "SceneState: \"codeSent\" of the sign-in screen takes a bool, not a QString");
        QTest::newRow("code with letters")
            << QVariantMap{{"code", QStringLiteral("12ab")}}
            << QStringLiteral("SceneState: the sign-in screen refused \"code\" = \"12ab\"");
    }
    void sceneStateRefusesBadInput()
    {
        QFETCH(QVariantMap, state);
        QFETCH(QString, warning);
        LoginController login(*m_services);
        // ignoreMessage makes the test fail unless exactly this warning is printed.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        // busy is set to true in two of the rows yet stays false afterwards, so a refused map sets
        // none of its entries.
        QVERIFY(!m_scenes.login(&login, state));
        QVERIFY(!login.busy());
        QVERIFY(!login.codeSent());
        QCOMPARE(login.code(), QString());
    }
};

QTEST_GUILESS_MAIN(TestLoginController)
#include "tst_login_controller.moc"
