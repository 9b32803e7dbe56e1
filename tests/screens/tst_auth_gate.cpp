#include "app_root.h"
#include "auth_gate.h"
#include "auth_service.h"
#include "client_test_util.h"
#include "profile_service.h"

#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

using Screen = AuthGateController::Screen;
using Effect = AuthGateController::SideEffect;
using Status = ProfileService::ProfileStatus;

Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(Effect)
Q_DECLARE_METATYPE(Status)

namespace {

// One run of the application's back half: a client on its own session store, and the root.
struct Run {
    explicit Run(TestServer &server, const QString &storeFolder)
        : client(makeClient(server.baseUrl(), server.publishableKey(), storeFolder))
    {
        await(client->initialize());
        root = std::make_unique<AppRoot>(*client);
    }
    ~Run()
    {
        root.reset();
        client.reset();
    }
    AuthService &auth() { return root->service<AuthService>(); }
    ProfileService &profiles() { return root->service<ProfileService>(); }

    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<AppRoot> root;
};

// Every screen a gate showed, in order, and the profile status at the moment it decided.
struct ScreenLog {
    explicit ScreenLog(AuthGateController &gate, ProfileService *profiles = nullptr)
    {
        QObject::connect(&gate, &AuthGateController::screenChanged, &gate, [this, &gate, profiles] {
            screens << gate.screen();
            if (profiles)
                statuses << profiles->status();
        });
    }
    QList<Screen> screens;
    QList<Status> statuses;
};

} // namespace

class TestAuthGate : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    int m_counter = 0;

    QString freshEmail(const QString &name)
    {
        return QStringLiteral("%1.%2@example.com").arg(name).arg(++m_counter);
    }

    void signIn(Run &run, const QString &email)
    {
        await(run.auth().requestOtp(email));
        await(run.auth().verifyOtp(email, m_server.latestCode(email)));
    }

private slots:
    void initTestCase() { QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText())); }

    void table_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<Effect>("effect");

        for (bool profile : {false, true}) {
            const char *p = profile ? "with profile" : "without profile";
            QTest::addRow("signed in, unknown, %s", p)
                << true << Status::unknown << profile << Screen::Loading << Effect::LoadProfile;
            QTest::addRow("signed in, loading, %s", p)
                << true << Status::loading << profile << Screen::Loading << Effect::None;
            QTest::addRow("signed out, unknown, %s", p)
                << false << Status::unknown << profile << Screen::Login << Effect::None;
            QTest::addRow("signed out, loading, %s", p)
                << false << Status::loading << profile << Screen::Login << Effect::ResetProfile;
            QTest::addRow("signed out, ready, %s", p)
                << false << Status::ready << profile << Screen::Login << Effect::ResetProfile;
        }
        QTest::newRow("signed in, ready, no profile")
            << true << Status::ready << false << Screen::Onboarding << Effect::None;
        QTest::newRow("signed in, ready, profile")
            << true << Status::ready << true << Screen::Feed << Effect::None;
    }
    void table()
    {
        QFETCH(bool, signedIn);
        QFETCH(Status, status);
        QFETCH(bool, hasProfile);
        QFETCH(Screen, screen);
        QFETCH(Effect, effect);
        const auto d = AuthGateController::decide(signedIn, status, hasProfile);
        QCOMPARE(d.screen, screen);
        QCOMPARE(d.sideEffect, effect);
    }

    // No stored session: the sign-in screen, and the profile is never looked up.
    void signedOutStaysOnLogin()
    {
        QTemporaryDir store;
        Run run(m_server, store.path());
        AuthGateController gate;
        gate.start();
        QCOMPARE(gate.screen(), Screen::Login);
        // Whatever the gate queued runs before a call queued after it.
        bool handled = false;
        QMetaObject::invokeMethod(
            &gate, [&handled] { handled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(handled);
        QCOMPARE(run.profiles().status(), Status::unknown);
        QCOMPARE(gate.screen(), Screen::Login);
    }

    // The whole cycle: sign-in, loading, name claim, feed, sign-out, and a second user who never
    // sees the first user's state.
    void fullCycleWithSecondUser()
    {
        QTemporaryDir store;
        Run run(m_server, store.path());
        AuthGateController gate;
        gate.start();
        ScreenLog log(gate, &run.profiles());

        // The profile status each time the gate has just handled a session notification: the
        // load or reset it asked for has not run yet.
        QList<Status> afterNotice;
        connect(&run.auth(), &AuthService::changed, this,
            [&] { afterNotice << run.profiles().status(); });

        const QString first = freshEmail(QStringLiteral("first"));
        signIn(run, first);
        QVERIFY(!afterNotice.isEmpty());
        QCOMPARE(afterNotice.first(), Status::unknown);
        QTRY_COMPARE(gate.screen(), Screen::Onboarding);
        QCOMPARE(run.profiles().status(), Status::ready);
        QVERIFY(!run.profiles().hasProfile());

        await(run.profiles().claim(QStringLiteral("Först %1").arg(m_counter)));
        QCOMPARE(gate.screen(), Screen::Feed);

        afterNotice.clear();
        await(run.auth().signOut());
        QVERIFY(!afterNotice.isEmpty());
        QCOMPARE(afterNotice.first(), Status::ready);
        QCOMPARE(gate.screen(), Screen::Login);
        QTRY_COMPARE(run.profiles().status(), Status::unknown);
        QVERIFY(!run.profiles().hasProfile());
        QCOMPARE(gate.screen(), Screen::Login);

        const QString second = freshEmail(QStringLiteral("second"));
        signIn(run, second);
        QTRY_COMPARE(gate.screen(), Screen::Onboarding);
        QCOMPARE(run.profiles().status(), Status::ready);
        QVERIFY(!run.profiles().hasProfile());

        const QList<Screen> expected{Screen::Loading, Screen::Onboarding, Screen::Feed,
            Screen::Login, Screen::Loading, Screen::Onboarding};
        QCOMPARE(log.screens, expected);
        // Each switch happened on the notification itself, before the queued load or reset
        // changed the profile: loading shown while still unknown, sign-in while still ready.
        const QList<Status> statuses{Status::unknown, Status::ready, Status::ready, Status::ready,
            Status::unknown, Status::ready};
        QCOMPARE(log.statuses, statuses);
    }

    // A stored session: after a restart the gate goes straight to the signed-in rows, ending on
    // the feed for a user with a profile and on the name claim for one without.
    void storedSessionAfterRestart_data()
    {
        QTest::addColumn<bool>("claimName");
        QTest::addColumn<Screen>("final");
        QTest::newRow("with profile") << true << Screen::Feed;
        QTest::newRow("without profile") << false << Screen::Onboarding;
    }
    void storedSessionAfterRestart()
    {
        QFETCH(bool, claimName);
        QFETCH(Screen, final);
        QTemporaryDir store;
        {
            Run run(m_server, store.path());
            signIn(run, freshEmail(QStringLiteral("stored")));
            if (claimName)
                await(run.profiles().claim(QStringLiteral("Sparad %1").arg(m_counter)));
        }
        Run run(m_server, store.path());
        QVERIFY(run.auth().isLoggedIn());
        AuthGateController gate;
        ScreenLog log(gate);
        gate.start();
        QCOMPARE(gate.screen(), Screen::Loading);
        QTRY_COMPARE(gate.screen(), final);
        QCOMPARE(log.screens, (QList<Screen>{Screen::Loading, final}));
    }

    // The root makes each service once, on its first lookup, and releases them when torn down.
    void rootOwnsTheServices()
    {
        QTemporaryDir store;
        auto client = makeClient(m_server.baseUrl(), m_server.publishableKey(), store.path());
        await(client->initialize());
        auto root = std::make_unique<AppRoot>(*client);
        QCOMPARE(AppRoot::current(), root.get());
        QCOMPARE(root->serviceCount(), 0);
        QPointer<AuthService> auth = &AppRoot::lookup<AuthService>();
        QCOMPARE(&AppRoot::lookup<AuthService>(), auth.data());
        QCOMPARE(root->serviceCount(), 1);
        QPointer<ProfileService> profiles = &AppRoot::lookup<ProfileService>();
        QCOMPARE(root->serviceCount(), 2);

        root->teardown();
        QCOMPARE(root->serviceCount(), 0);
        QVERIFY(!auth);
        QVERIFY(!profiles);
        // A lookup after teardown makes a fresh service.
        QVERIFY(&AppRoot::lookup<AuthService>() != nullptr);
        QCOMPARE(root->serviceCount(), 1);

        root.reset();
        QCOMPARE(AppRoot::current(), nullptr);
        QVERIFY_THROWS_EXCEPTION(Error, AppRoot::lookup<AuthService>());
    }
};

QTEST_GUILESS_MAIN(TestAuthGate)
#include "tst_auth_gate.moc"
