#include "app_root.h"
#include "auth_service.h"
#include "client_test_util.h"
#include "onboarding_screen.h"
#include "profile_service.h"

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
    std::unique_ptr<AppRoot> m_root;
    int m_counter = 0;

    AuthService &auth() { return AppRoot::lookup<AuthService>(); }
    ProfileService &profiles() { return AppRoot::lookup<ProfileService>(); }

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
        QVERIFY2(result.status == 201, result.body.constData());
    }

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
        profiles().reset();
    }

    void signedInAsLine()
    {
        {
            OnboardingController screen;
            QCOMPARE(screen.signedInAs(), QString()); // nobody signed in: empty line
        }
        const QString email = signInFresh();
        OnboardingController screen;
        QCOMPARE(screen.signedInAs(), QStringLiteral("Inloggad som ") + email);
    }

    void tooShort_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("two letters") << QStringLiteral("ab");
        QTest::newRow("two letters in blanks") << QStringLiteral("  ab   ");
    }
    void tooShort()
    {
        QFETCH(QString, typed);
        signInFresh();
        OnboardingController screen;
        screen.setName(typed);
        QSignalSpy busy(&screen, &OnboardingController::busyChanged);
        await(screen.saveTask());
        QCOMPARE(screen.error(), QStringLiteral("Minst 3 tecken"));
        QCOMPARE(busy.count(), 0);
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
        typed = typed.arg(m_counter);
        stored = stored.arg(m_counter);
        OnboardingController screen;
        screen.setName(typed);
        QSignalSpy changed(&profiles(), &ProfileService::changed);
        await(screen.saveTask());
        QCOMPARE(screen.error(), QString());
        QVERIFY(screen.busy()); // the gate takes over from here
        QVERIFY(profiles().hasProfile());
        QCOMPARE(profiles().username(), stored);
        QVERIFY(changed.count() >= 1);
    }

    // A name that differs from a taken one only in letter case is taken too.
    void takenName()
    {
        const QString name = QStringLiteral("Upptagen%1").arg(++m_counter);
        someoneElseClaims(name);
        signInFresh();
        OnboardingController screen;
        screen.setName(QStringLiteral(" ") + name.toLower());
        await(screen.saveTask());
        QCOMPARE(screen.error(), QStringLiteral("Namnet är upptaget — välj ett annat"));
        QVERIFY(!screen.busy());
        QCOMPARE(screen.name(), QStringLiteral(" ") + name.toLower());
        QVERIFY(!profiles().hasProfile());
    }

    // A failing check (nobody signed in may read profiles): the failure's text after the prefix.
    void failureShown()
    {
        OnboardingController screen;
        screen.setName(QStringLiteral("Ingen inloggad"));
        await(screen.saveTask());
        QVERIFY2(screen.error().startsWith(QStringLiteral("Kunde inte spara: ")),
            qPrintable(screen.error()));
        QVERIFY(screen.error().size() > QStringLiteral("Kunde inte spara: ").size());
        QVERIFY(!screen.busy());
        QCOMPARE(screen.name(), QStringLiteral("Ingen inloggad"));
        QVERIFY(!profiles().hasProfile());
    }

    // The screen is gone during the check: nothing touches it, no crash.
    void screenGoneDuringCheck()
    {
        signInFresh();
        auto *screen = new OnboardingController;
        screen->setName(QStringLiteral("Borta %1").arg(m_counter));
        QCoro::Task<> task = screen->saveTask();
        QVERIFY(screen->busy());
        delete screen;
        await(std::move(task));
    }
};

QTEST_GUILESS_MAIN(TestOnboardingController)
#include "tst_onboarding_controller.moc"
