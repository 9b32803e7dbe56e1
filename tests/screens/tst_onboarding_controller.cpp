/*
 * Tests the screen that claims a user name, run against the local server through a real client and
 * wired services. Most tests sign in a fresh user with signInFresh, type a name, await saveTask,
 * then check error, busy, the kept name, and whether ProfileService now holds a profile.
 * someoneElseClaims writes a profile for a second user straight through the server's REST
 * endpoint, so the screen meets a name that is already taken. cleanup signs out and resets
 * ProfileService after every test, so no profile state carries over.
 */
#include "auth_service.h"
#include "client_test_util.h"
#include "onboarding_screen.h"
#include "profile_service.h"
#include "scene_state.h"
#include "service_registry.h"
#include "service_wiring.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

// The name claim against the real local server.
class TestOnboardingController : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    // Shared by signInFresh, someoneElseClaims and the tests' name suffixes, so every address and
    // every name in a run differs.
    int m_counter = 0;

    AuthService &auth() { return m_services->get<AuthService>(); }
    ProfileService &profiles() { return m_services->get<ProfileService>(); }

    // Signs a new user in through the app's own AuthService; the code is read from the server only
    // after the awaited request, so it exists.
    QString signInFresh()
    {
        const QString email = QStringLiteral("name.%1@example.com").arg(++m_counter);
        await(auth().requestOtp(email));
        await(auth().verifyOtp(email, m_server.latestCode(email)));
        return email;
    }

    // Another user takes a name, straight through the server.
    void someoneElseClaims(const QString &name)
    {
        const QString email = QStringLiteral("other.%1@example.com").arg(++m_counter);
        // The session's access token builds the request headers, and its user id becomes the new
        // profile's id.
        const QJsonObject session = m_server.signIn(email);
        const QString token = session.value(QStringLiteral("access_token")).toString();
        const QString id = session.value(QStringLiteral("user"))
                               .toObject()
                               .value(QStringLiteral("id"))
                               .toString();
        Headers headers = m_server.headers(token);
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        const QJsonObject row{{QStringLiteral("id"), id}, {QStringLiteral("username"), name}};
        const HttpResult result = m_server.send(
            "POST", QStringLiteral("/rest/v1/profiles"), QJsonDocument(row).toJson(), headers);
        // Anything but status 201 fails the test with the server's reply as text.
        QVERIFY2(result.status == 201, result.body.constData());
    }

private slots:
    // The client is initialized before the services are wired over it.
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
    }
    void cleanupTestCase()
    {
        m_services.reset();
        m_client.reset();
    }
    void cleanup()
    {
        if (auth().isLoggedIn())
            await(auth().signOut());
        // Clears the profile state, so hasProfile starts false in the next test.
        profiles().reset();
    }

    void signedInAsLine()
    {
        {
            // Nobody is signed in here, so the line is empty; the inner scope ends this screen
            // before the sign-in below.
            OnboardingController screen(*m_services);
            QCOMPARE(screen.signedInAs(), QString()); // nobody signed in: empty line
        }
        const QString email = signInFresh();
        // Built after the sign-in, so the line carries that user's address.
        OnboardingController screen(*m_services);
        QCOMPARE(screen.signedInAs(), QStringLiteral("Inloggad som ") + email);
    }

    void tooShort_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("two letters") << QStringLiteral("ab");
        QTest::newRow("two letters in blanks") << QStringLiteral("  ab   ");
    }
    // A name under three characters after trimming is refused without a request: "  ab   " trims
    // to "ab", two characters, and busy never changes.
    void tooShort()
    {
        QFETCH(QString, typed);
        signInFresh();
        OnboardingController screen(*m_services);
        screen.setName(typed);
        QSignalSpy busy(&screen, &OnboardingController::busyChanged);
        await(screen.saveTask());
        QCOMPARE(screen.error(), QStringLiteral("Minst 3 tecken"));
        QCOMPARE(busy.count(), 0);
        // The name is kept exactly as typed, blanks included.
        QCOMPARE(screen.name(), typed);
    }

    // Three letters go to the check; a name in blanks is looked up and stored without them.
    void claimsTrimmedName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("three letters") << QStringLiteral("abc%1") << QStringLiteral("abc%1");
        QTest::newRow("blanks around")
            << QStringLiteral("  Lilla Anka %1  ") << QStringLiteral("Lilla Anka %1");
    }
    void claimsTrimmedName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        signInFresh();
        // The suffix is filled after signInFresh bumped the counter: with m_counter at 4, "abc%1"
        // becomes "abc4".
        typed = typed.arg(m_counter);
        stored = stored.arg(m_counter);
        OnboardingController screen(*m_services);
        screen.setName(typed);
        QSignalSpy changed(&profiles(), &ProfileService::changed);
        await(screen.saveTask());
        QCOMPARE(screen.error(), QString());
        // On success busy is left set.
        QVERIFY(screen.busy()); // the gate takes over from here
        QVERIFY(profiles().hasProfile());
        QCOMPARE(profiles().username(), stored);
        // The profile service signals the change at least once.
        QVERIFY(changed.count() >= 1);
    }

    // A name that differs from a taken one only in letter case is taken too.
    void takenName()
    {
        const QString name = QStringLiteral("Upptagen%1").arg(++m_counter);
        someoneElseClaims(name);
        signInFresh();
        OnboardingController screen(*m_services);
        // The taken name is typed in lower case with a leading blank and is still refused.
        screen.setName(QStringLiteral(" ") + name.toLower());
        await(screen.saveTask());
        QCOMPARE(screen.error(), QStringLiteral("Namnet är upptaget — välj ett annat"));
        QVERIFY(!screen.busy());
        // The name is kept as typed, blank and lower case included.
        QCOMPARE(screen.name(), QStringLiteral(" ") + name.toLower());
        QVERIFY(!profiles().hasProfile());
    }

    // Names the server refuses on the claim, after the check let them through: a look-alike of
    // a taken name, and characters that cannot be seen or are not text. Shown like a taken
    // name: not busy, the name kept, no profile.
    void serverRefusesName_data()
    {
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        const QString taken = QStringLiteral("Namnet är upptaget — välj ett annat");
        const QString refused
            = QStringLiteral("Namnet har tecken som inte går att använda — välj ett annat");
        QTest::newRow("full-width letters")
            << QStringLiteral("Bredd%1") << QStringLiteral("Ｂｒｅｄｄ%1") << taken;
        QTest::newRow("ring apart from its letter")
            << QStringLiteral("Ås%1") << QStringLiteral("A\u030As%1") << taken;
        QTest::newRow("zero-width space")
            << QString() << QStringLiteral("Osyn\u200Blig%1") << refused;
        QTest::newRow("direction override")
            << QString() << QStringLiteral("\u202Eomvänd%1") << refused;
        QTest::newRow("bell") << QString() << QStringLiteral("Pling") + QChar(7) + "%1" << refused;
    }
    void serverRefusesName()
    {
        QFETCH(QString, taken);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        // One number serves both the taken name and the typed one, so a look-alike row meets
        // exactly its own taken name.
        const int n = ++m_counter;
        // An empty taken column means nothing is claimed beforehand; the server refuses the
        // characters themselves.
        if (!taken.isEmpty())
            someoneElseClaims(taken.arg(n));
        typed = typed.arg(n);
        signInFresh();
        OnboardingController screen(*m_services);
        screen.setName(typed);
        await(screen.saveTask());
        QCOMPARE(screen.error(), error);
        QVERIFY(!screen.busy());
        QCOMPARE(screen.name(), typed);
        QVERIFY(!profiles().hasProfile());
    }

    // A failing check (nobody signed in may read profiles): the failure's text after the prefix.
    void failureShown()
    {
        // Nobody is signed in, so the check fails and its text follows the prefix.
        OnboardingController screen(*m_services);
        screen.setName(QStringLiteral("Ingen inloggad"));
        await(screen.saveTask());
        QVERIFY2(screen.error().startsWith(QStringLiteral("Kunde inte spara: ")),
            qPrintable(screen.error()));
        // Only the prefix is fixed; the failure's own text must follow it.
        QVERIFY(screen.error().size() > QStringLiteral("Kunde inte spara: ").size());
        QVERIFY(!screen.busy());
        QCOMPARE(screen.name(), QStringLiteral("Ingen inloggad"));
        QVERIFY(!profiles().hasProfile());
    }

    // The screen is gone during the check: the claim still goes ahead (the gate, not the
    // screen, reacts to it), and a taken name leaves the gone screen untouched.
    void screenGoneDuringCheck_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("free name") << false;
        QTest::newRow("taken name") << true;
    }
    void screenGoneDuringCheck()
    {
        QFETCH(bool, taken);
        const QString name = QStringLiteral("Borta %1").arg(++m_counter);
        if (taken)
            someoneElseClaims(name);
        signInFresh();
        // Made on the heap so it can be deleted while its check is still under way.
        auto *screen = new OnboardingController(*m_services);
        screen->setName(name);
        QCoro::Task<> task = screen->saveTask();
        QVERIFY(screen->busy());
        delete screen;
        // The task runs on after the screen is gone and must finish without using it.
        await(std::move(task));
        // A free name is still claimed, and a taken one leaves no profile and an empty username.
        QCOMPARE(profiles().hasProfile(), !taken);
        QCOMPARE(profiles().username(), taken ? QString() : name);
    }

    // Without services (a preview of the screen): no address line, and saving reports a clear
    // failure.
    void withoutServices()
    {
        // Built without a registry, so there is no address line and saving has no services to
        // call.
        OnboardingController screen;
        QCOMPARE(screen.signedInAs(), QString());
        screen.setName(QStringLiteral("Förhandsvisning"));
        await(screen.saveTask());
        QCOMPARE(screen.error(), QStringLiteral("Kunde inte spara: appen är inte startad"));
        QVERIFY(!screen.busy());
    }

    // The way in for still pictures: the state is set as given, or not at all.
    void sceneState_data()
    {
        QTest::addColumn<QVariantMap>("state");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("all four") << QVariantMap{{"name", QStringLiteral("Anka")}, {"busy", true},
            {"error", QStringLiteral("Fel")}, {"signedInAs", QStringLiteral("Inloggad som a@b.se")}}
                                  << true;
        QTest::newRow("unknown name") << QVariantMap{{"name", QStringLiteral("Anka")},
            {"busy", true}, {"error", QStringLiteral("Fel")}, {"codeSent", true}}
                                      << false;
        QTest::newRow("wrong type") << QVariantMap{{"name", QStringLiteral("Anka")}, {"busy", 1},
            {"error", QStringLiteral("Fel")}, {"signedInAs", QStringLiteral("Inloggad som a@b.se")}}
                                    << false;
    }
    void sceneState()
    {
        QFETCH(QVariantMap, state);
        QFETCH(bool, accepted);
        OnboardingController screen(*m_services);
        // A warning beginning "SceneState: " is expected only for the refused rows.
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SceneState: ")));
        SceneState scenes;
        // All or nothing: a single unknown name or wrong type, such as busy given as the number 1,
        // leaves all four fields at their empty defaults.
        QCOMPARE(scenes.onboarding(&screen, state), accepted);
        QCOMPARE(screen.name(), accepted ? QStringLiteral("Anka") : QString());
        QCOMPARE(screen.busy(), accepted);
        QCOMPARE(screen.error(), accepted ? QStringLiteral("Fel") : QString());
        QCOMPARE(screen.signedInAs(), accepted ? QStringLiteral("Inloggad som a@b.se") : QString());
    }
};

QTEST_GUILESS_MAIN(TestOnboardingController)
#include "tst_onboarding_controller.moc"
