#include "auth_gate.h"
#include "auth_service.h"
#include "client_test_util.h"
#include "profile_service.h"
#include "service_registry.h"
#include "service_wiring.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

using Screen = AuthGateController::Screen;
using Effect = AuthGateController::SideEffect;
using Status = ProfileService::ProfileStatus;

Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(Effect)
Q_DECLARE_METATYPE(Status)

namespace {

// One run of the application's back half: a client on its own session store, and its services
// wired as start-up wires them.
struct Run {
    explicit Run(TestServer &server, const QString &storeFolder)
        : client(makeClient(server.baseUrl(), server.publishableKey(), storeFolder))
    {
        await(client->initialize());
        services = std::make_unique<ServiceRegistry>();
        wireServices(*services, *client);
    }
    ~Run()
    {
        services.reset();
        client.reset();
    }
    AuthService &auth() { return services->get<AuthService>(); }
    ProfileService &profiles() { return services->get<ProfileService>(); }

    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<ServiceRegistry> services;
};

// A gate inside a window, made by a QML engine as the application makes it.
const QByteArray kGateWindow = R"(
import QtQuick
import Lykoro
Window {
    property alias gate: gate
    width: 480
    height: 800
    AuthGate { id: gate; anchors.fill: parent }
}
)";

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
                << true << Status::Unknown << profile << Screen::Loading << Effect::LoadProfile;
            QTest::addRow("signed in, loading, %s", p)
                << true << Status::Loading << profile << Screen::Loading << Effect::None;
            QTest::addRow("signed out, unknown, %s", p)
                << false << Status::Unknown << profile << Screen::Login << Effect::None;
            QTest::addRow("signed out, loading, %s", p)
                << false << Status::Loading << profile << Screen::Login << Effect::ResetProfile;
            QTest::addRow("signed out, ready, %s", p)
                << false << Status::Ready << profile << Screen::Login << Effect::ResetProfile;
        }
        QTest::newRow("signed in, ready, no profile")
            << true << Status::Ready << false << Screen::Onboarding << Effect::None;
        QTest::newRow("signed in, ready, profile")
            << true << Status::Ready << true << Screen::Feed << Effect::None;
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
        AuthGateController gate(*run.services);
        gate.start();
        QCOMPARE(gate.screen(), Screen::Login);
        // Whatever the gate queued runs before a call queued after it.
        bool handled = false;
        QMetaObject::invokeMethod(
            &gate, [&handled] { handled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(handled);
        QCOMPARE(run.profiles().status(), Status::Unknown);
        QCOMPARE(gate.screen(), Screen::Login);
    }

    // The whole cycle: sign-in, loading, name claim, feed, sign-out, and a second user who never
    // sees the first user's state.
    void fullCycleWithSecondUser()
    {
        QTemporaryDir store;
        Run run(m_server, store.path());
        AuthGateController gate(*run.services);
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
        QCOMPARE(afterNotice.first(), Status::Unknown);
        QTRY_COMPARE(gate.screen(), Screen::Onboarding);
        QCOMPARE(run.profiles().status(), Status::Ready);
        QVERIFY(!run.profiles().hasProfile());

        await(run.profiles().claim(QStringLiteral("Först %1").arg(m_counter)));
        QCOMPARE(gate.screen(), Screen::Feed);

        afterNotice.clear();
        await(run.auth().signOut());
        QVERIFY(!afterNotice.isEmpty());
        QCOMPARE(afterNotice.first(), Status::Ready);
        QCOMPARE(gate.screen(), Screen::Login);
        QTRY_COMPARE(run.profiles().status(), Status::Unknown);
        QVERIFY(!run.profiles().hasProfile());
        QCOMPARE(gate.screen(), Screen::Login);

        const QString second = freshEmail(QStringLiteral("second"));
        signIn(run, second);
        QTRY_COMPARE(gate.screen(), Screen::Onboarding);
        QCOMPARE(run.profiles().status(), Status::Ready);
        QVERIFY(!run.profiles().hasProfile());

        const QList<Screen> expected{Screen::Loading, Screen::Onboarding, Screen::Feed,
            Screen::Login, Screen::Loading, Screen::Onboarding};
        QCOMPARE(log.screens, expected);
        // Each switch happened on the notification itself, before the queued load or reset
        // changed the profile: loading shown while still unknown, sign-in while still ready.
        const QList<Status> statuses{Status::Unknown, Status::Ready, Status::Ready, Status::Ready,
            Status::Unknown, Status::Ready};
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
        AuthGateController gate(*run.services);
        ScreenLog log(gate);
        gate.start();
        QCOMPARE(gate.screen(), Screen::Loading);
        QTRY_COMPARE(gate.screen(), final);
        QCOMPARE(log.screens, (QList<Screen>{Screen::Loading, final}));
    }

    // The gate made by QML in a window that is never shown: it finds the services through its
    // engine, loads the profile after a sign-in and forgets it after a sign-out, without a frame.
    void hiddenWindowStillLoadsAndResets()
    {
        QTemporaryDir store;
        Run run(m_server, store.path());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/"));
        run.services->attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData(kGateWindow, QUrl(QStringLiteral("file:///GateWindow.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY(window);
        auto *gate = object->property("gate").value<QObject *>();
        QVERIFY(gate);
        auto *controller = gate->property("controller").value<AuthGateController *>();
        QVERIFY(controller);
        int frames = 0;
        connect(window, &QQuickWindow::frameSwapped, this, [&] { ++frames; });
        QCOMPARE(controller->screen(), Screen::Login);

        signIn(run, freshEmail(QStringLiteral("hidden")));
        QTRY_COMPARE(run.profiles().status(), Status::Ready);
        QCOMPARE(controller->screen(), Screen::Onboarding);

        await(run.profiles().claim(QStringLiteral("Dold %1").arg(m_counter)));
        QCOMPARE(controller->screen(), Screen::Feed);

        await(run.auth().signOut());
        QCOMPARE(controller->screen(), Screen::Login);
        QTRY_COMPARE(run.profiles().status(), Status::Unknown);
        QVERIFY(!run.profiles().hasProfile());

        QVERIFY(!window->isVisible());
        QVERIFY(!window->isExposed());
        QCOMPARE(frames, 0);
    }

    // A gate without services (a preview) stays on sign-in; one whose registry lacks the
    // account services does too, instead of failing.
    void withoutServicesStaysOnLogin_data()
    {
        QTest::addColumn<bool>("emptyRegistry");
        QTest::newRow("no registry") << false;
        QTest::newRow("registry without the services") << true;
    }
    void withoutServicesStaysOnLogin()
    {
        QFETCH(bool, emptyRegistry);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/"));
        ServiceRegistry empty;
        if (emptyRegistry) {
            empty.attachTo(&engine);
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("no services to follow: no .*AuthService")));
        }
        QQmlComponent component(&engine);
        component.setData(kGateWindow, QUrl(QStringLiteral("file:///GateWindow.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *gate = object->property("gate").value<QObject *>();
        auto *controller = gate->property("controller").value<AuthGateController *>();
        QVERIFY(controller);
        QCOMPARE(controller->screen(), Screen::Login);
        QCOMPARE(
            gate->property("item").value<QObject *>()->objectName(), QStringLiteral("loginScreen"));
    }
};

QTEST_MAIN(TestAuthGate)
#include "tst_auth_gate.moc"
