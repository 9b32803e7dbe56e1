/*
 * Tests the profile service against a running test server: loading the signed-in user's profile,
 * checking whether a username is free, claiming one and forgetting it. Clients are built over the
 * wire recorder's address, so the requests a service sends can be counted. Rows are written and
 * read directly on the server with a user's access token, bypassing the service. The Notifications
 * helper records status and username at every changed signal, so tests compare whole sequences
 * such as Loading then Ready. initTestCase must run first, because it stores the taken names that
 * the availability and claim tests depend on.
 */
#include "client_test_util.h"
#include "profile_service.h"
#include "wire_recorder.h"

#include <QJsonArray>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

using Status = ProfileService::ProfileStatus;

namespace {

// What a service looked like at each of its notifications.
struct Notifications {
    // One entry per changed signal, in emission order; tests compare the whole list against an
    // expected one.
    QList<Status> statuses;
    QList<QString> names; // "<none>" without a profile
    // Connects at construction, so only signals emitted after this point are seen. Tests that
    // prepare a profile first create it afterwards.
    Notifications(ProfileService &service)
    {
        QObject::connect(&service, &ProfileService::changed, &service, [this, &service] {
            statuses << service.status();
            // A missing profile is recorded as the marker rather than an empty name, so an absent
            // profile and a profile with an empty username stay distinguishable.
            names << (service.profile() ? service.profile()->username() : QStringLiteral("<none>"));
        });
    }
};

} // namespace

class TestProfileService : public QObject {
    Q_OBJECT

private:
    // One server shared by all tests. Its rows, including the names stored in initTestCase,
    // persist from test to test.
    TestServer m_server{lykoro::test::manySignInsOptions()};
    // Created in initTestCase in front of the server's address. Clients built over its baseUrl()
    // have their requests recorded, which tests clear and then inspect.
    std::unique_ptr<WireRecorder> m_wire;
    int m_counter = 0;

    // A signed-in client with its own storage folder. dir is declared before client, and members
    // are destroyed in reverse order, so the folder outlives the client built over its path.
    struct Account {
        QTemporaryDir dir;
        std::unique_ptr<SupabaseClient> client;
        QString id;
        QString email;
    };

    // Makes a fresh user with a unique email and signs the client in through the test server. It
    // keeps the user's id, which later requests filter rows by.
    std::unique_ptr<Account> signedIn()
    {
        auto account = std::make_unique<Account>();
        account->email = QStringLiteral("p%1@example.com").arg(++m_counter);
        account->client
            = makeClient(m_wire->baseUrl(), m_server.publishableKey(), account->dir.path());
        signInClient(*account->client, m_server, account->email);
        account->id = account->client->auth().currentUser()->id;
        return account;
    }

    // A profile row written straight to the server by its (new) owner.
    void storeProfile(const QJsonObject &extra)
    {
        const QString email = QStringLiteral("other%1@example.com").arg(++m_counter);
        const QJsonObject session = m_server.signIn(email);
        // QVERIFY only returns from this helper, but the failure is still recorded against the
        // running test.
        QVERIFY(!session.isEmpty());
        QJsonObject row = extra;
        // The row's id must be the signing-in user's id, and the POST is sent with that same
        // user's token.
        row[QStringLiteral("id")] = session[QStringLiteral("user")][QStringLiteral("id")];
        const HttpResult answer = m_server.send("POST", QStringLiteral("/rest/v1/profiles"),
            QJsonDocument(row).toJson(),
            m_server.headers(session[QStringLiteral("access_token")].toString()));
        // The response body is shown when the server does not answer 201.
        QVERIFY2(answer.status == 201, answer.body.constData());
    }

    // Reads the account's row directly from the server with the account's token and returns the
    // first array element. The caller must already have stored a row.
    QJsonObject serverRow(const Account &account)
    {
        const HttpResult answer
            = m_server.send("GET", QStringLiteral("/rest/v1/profiles?select=*&id=eq.") + account.id,
                {}, m_server.headers(account.client->auth().currentSession()->accessToken));
        return answer.json().array().first().toObject();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without a running server every later test would fail, so the server's error text is
        // reported here.
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
        // Names the later tests collide with. "Anna" tests case, while "a_b", "q*z" and
        // "back\slash" hold characters a pattern match would treat as wildcards or escapes. "abc",
        // "500" and "stXr" are strings that lone or embedded wildcards could match.
        const QStringList taken{QStringLiteral("Anna"), QStringLiteral("abc"),
            QStringLiteral("500"), QStringLiteral("stXr"), QStringLiteral("back\\slash"),
            QStringLiteral("a_b"), QStringLiteral("q*z")};
        for (const QString &name : taken)
            storeProfile(QJsonObject{{QStringLiteral("username"), name}});
    }

    void loadWithoutUser()
    {
        QTemporaryDir dir;
        auto client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), dir.path());
        // No sign-in, so the client has no current user.
        ProfileService service(*client);
        QCOMPARE(service.status(), Status::Unknown);
        Notifications seen(service);
        // Cleared after construction so that only requests made by load() are counted.
        m_wire->clear();
        await(service.load());
        QCOMPARE(seen.statuses, QList<Status>{Status::Ready}); // no loading step
        QVERIFY(!service.profile());
        // With no user, load() finishes without asking the server.
        QVERIFY(m_wire->requests().isEmpty());
    }

    void loadWithoutRow()
    {
        auto account = signedIn();
        ProfileService service(*account->client);
        Notifications seen(service);
        await(service.load());
        // With a user, load() signals Loading first, then Ready once the server answers. An absent
        // row gives no profile rather than a failure.
        QCOMPARE(seen.statuses, (QList<Status>{Status::Loading, Status::Ready}));
        QVERIFY(!service.profile());
        QCOMPARE(service.status(), Status::Ready);
    }

    void loadRows_data()
    {
        // Rows stored before loading. username is what the loaded profile must report: an empty
        // QString when the column is absent or null.
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("username");
        QTest::newRow("with name")
            << QJsonObject{{QStringLiteral("username"), QStringLiteral("Kalle")},
                   {QStringLiteral("email"), QStringLiteral("k@example.com")}}
            << QStringLiteral("Kalle");
        QTest::newRow("without name") << QJsonObject{} << QString();
        QTest::newRow("null name and email")
            << QJsonObject{{QStringLiteral("username"), QJsonValue()},
                   {QStringLiteral("email"), QJsonValue()}}
            << QString();
    }
    void loadRows()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, username);
        auto account = signedIn();
        // The row is stored under the newly signed-in user's id, so the service's load finds it.
        row[QStringLiteral("id")] = account->id;
        const HttpResult written = m_server.send("POST", QStringLiteral("/rest/v1/profiles"),
            QJsonDocument(row).toJson(),
            m_server.headers(account->client->auth().currentSession()->accessToken));
        QCOMPARE(written.status, 201);
        ProfileService service(*account->client);
        Notifications seen(service);
        await(service.load());
        QCOMPARE(seen.statuses, (QList<Status>{Status::Loading, Status::Ready}));
        QVERIFY(service.profile());
        QCOMPARE(service.profile()->username(), username);
        // The service's own username() must agree with its profile's username.
        QCOMPARE(service.username(), username);
    }

    void loadWithServerGoneEndsWithoutProfile()
    {
        // A separate server, so stopping it leaves the shared one running for the other tests.
        TestServer own;
        QVERIFY(own.isRunning());
        QTemporaryDir dir;
        auto client = makeClient(own.baseUrl(), own.publishableKey(), dir.path());
        // Sign-in happens while the server still runs; only load() meets the stopped server.
        signInClient(*client, own, QStringLiteral("lost@example.com"));
        ProfileService service(*client);
        own.stop();
        Notifications seen(service);
        // The failure is passed over, but not without a trace.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^The profile could not be loaded; going on "
                                              "without one: .+")));
        await(service.load()); // never fails
        // A failed load still ends Ready, but with no profile.
        QCOMPARE(seen.statuses, (QList<Status>{Status::Loading, Status::Ready}));
        QVERIFY(!service.profile());
    }

    // Names are compared ignoring letter case and surrounding blanks, every character literally.
    void isAvailable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("available");
        QTest::newRow("same") << QStringLiteral("Anna") << false;
        QTest::newRow("other case") << QStringLiteral("anna") << false;
        QTest::newRow("blanks and case") << QStringLiteral("  ANNA \t") << false;
        QTest::newRow("longer") << QStringLiteral("Anna2") << true;
        QTest::newRow("prefix") << QStringLiteral("Ann") << true;
        // "a_b" is stored. A literal comparison matches only A_B, whereas a pattern match would
        // also take a_c.
        QTest::newRow("underscore is no wildcard") << QStringLiteral("a_c") << true;
        QTest::newRow("underscore taken") << QStringLiteral("A_B") << false;
        // "500" is stored, which 5% would match if percent were read as a wildcard.
        QTest::newRow("percent is no wildcard") << QStringLiteral("5%") << true;
        QTest::newRow("lone percent") << QStringLiteral("%") << true;
        QTest::newRow("lone underscore") << QStringLiteral("_") << true;
        // "stXr" is stored, which st*r would match if the star were a wildcard.
        QTest::newRow("star is no wildcard") << QStringLiteral("st*r") << true;
        QTest::newRow("lone star") << QStringLiteral("*") << true;
        QTest::newRow("star taken") << QStringLiteral("Q*Z") << false;
        QTest::newRow("star prefix") << QStringLiteral("q*") << true;
        QTest::newRow("letter where a star is stored") << QStringLiteral("qXz") << true;
        // In the C++ source, "back\\slash" is back\slash with one backslash, so the upper-case
        // form is taken. The next row holds two backslashes and must not be read as an escaped
        // single one.
        QTest::newRow("backslash taken") << QStringLiteral("BACK\\slash") << false;
        QTest::newRow("backslash is no escape") << QStringLiteral("back\\\\slash") << true;
    }
    void isAvailable()
    {
        QFETCH(QString, name);
        QFETCH(bool, available);
        // A fresh account holds no row yet, so only other users' names count.
        auto account = signedIn();
        ProfileService service(*account->client);
        QCOMPARE(await(service.isAvailable(name)), available);
    }

    void claimStoresTrimmedNameAndEmail()
    {
        auto account = signedIn();
        ProfileService service(*account->client);
        Notifications seen(service);
        // signedIn() has just raised m_counter, so the name is unique to this test.
        const QString name = QStringLiteral("Björn %1").arg(m_counter);
        m_wire->clear();
        // The name arrives padded with spaces and a tab, and the service must trim them.
        await(service.claim(QStringLiteral("  ") + name + QStringLiteral(" \t")));
        // The claim sends the address; the server keeps it with the account, not the profile.
        const QList<RecordedRequest> claims
            = m_wire->requestsTo(QStringLiteral("/rest/v1/profiles"));
        QCOMPARE(claims.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(claims.first().body)
                     .object()
                     .value(QStringLiteral("email"))
                     .toString(),
            account->email);
        // A claim signals once, going straight to Ready with no Loading step.
        QCOMPARE(seen.statuses, QList<Status>{Status::Ready});
        QCOMPARE(seen.names, QList<QString>{name});
        QCOMPARE(service.profile()->username(), name);
        const QJsonObject row = serverRow(*account);
        QCOMPARE(row[QStringLiteral("username")].toString(), name);
        // The address is sent in the request, but the stored row's email stays null.
        QVERIFY(row[QStringLiteral("email")].isNull());

        // The user's own row counts like any other.
        QVERIFY(!await(service.isAvailable(name.toUpper())));

        // A second claim merges into the same row.
        await(service.claim(name + QStringLiteral("x")));
        QCOMPARE(
            serverRow(*account)[QStringLiteral("username")].toString(), name + QStringLiteral("x"));
        // After the rename, the previous name is free again.
        QVERIFY(await(service.isAvailable(name)));
    }

    void claimWithoutUserFails()
    {
        QTemporaryDir dir;
        auto client = makeClient(m_wire->baseUrl(), m_server.publishableKey(), dir.path());
        ProfileService service(*client);
        Notifications seen(service);
        m_wire->clear();
        // failureOf gives the claim's failure, if any. Without a user the claim must fail before
        // any request is sent.
        const auto failure = failureOf(service.claim(QStringLiteral("Nobody")));
        QVERIFY(failure);
        QCOMPARE(failure->text(), QStringLiteral("Inte inloggad"));
        QVERIFY(m_wire->requests().isEmpty());
        // A refused claim emits nothing and leaves the status at its initial Unknown.
        QVERIFY(seen.statuses.isEmpty());
        QCOMPARE(service.status(), Status::Unknown);
    }

    void failedClaimChangesNothing()
    {
        auto account = signedIn();
        ProfileService service(*account->client);
        const QString own = QStringLiteral("Own %1").arg(m_counter);
        await(service.claim(own));
        // Created after the first claim, so only signals from the refused claim would be counted.
        Notifications seen(service);
        // Taken by another user (the server refuses a second row with that name).
        const auto failure = failureOf(service.claim(QStringLiteral("anna")));
        QVERIFY(failure);
        // The failure must carry some message, though its wording is not pinned.
        QVERIFY(!failure->text().isEmpty());
        QVERIFY(seen.statuses.isEmpty());
        QCOMPARE(service.status(), Status::Ready);
        QCOMPARE(service.profile()->username(), own);
        // Neither the local profile nor the server row moved to the refused name.
        QCOMPARE(serverRow(*account)[QStringLiteral("username")].toString(), own);
    }

    void resetForgetsTheProfile()
    {
        auto account = signedIn();
        ProfileService service(*account->client);
        await(service.claim(QStringLiteral("Reset %1").arg(m_counter)));
        await(service.load());
        QVERIFY(service.profile());
        Notifications seen(service);
        m_wire->clear();
        // reset() is synchronous: its single Unknown signal is recorded before the next line, and
        // no request is sent.
        service.reset();
        QCOMPARE(seen.statuses, QList<Status>{Status::Unknown});
        QCOMPARE(seen.names, QList<QString>{QStringLiteral("<none>")});
        QVERIFY(!service.profile());
        QVERIFY(m_wire->requests().isEmpty());
    }

    // A load still under way when the profile is reset (as at sign-out), or when a newer load has
    // started, ends without a word: the late answer brings nothing back and overrides nothing.
    void lateLoadAnswerChangesNothing_data()
    {
        QTest::addColumn<bool>("loadAgain"); // a second load after the reset
        QTest::addColumn<QString>("statuses");
        QTest::addColumn<QString>("names");
        // Expected sequences are comma-joined enum keys and names; the test replaces NAME with the
        // claimed name.
        QTest::newRow("reset while loading") << false << "Loading,Unknown"
                                             << "<none>,<none>";
        QTest::newRow("reset, then a new load") << true << "Loading,Unknown,Loading,Ready"
                                                << "<none>,<none>,<none>,NAME";
        // Only one Ready follows the two Loading signals, because the first load's answer arrives
        // after the second load began and emits nothing.
        QTest::newRow("two loads") << true << "Loading,Loading,Ready"
                                   << "<none>,<none>,NAME";
    }
    void lateLoadAnswerChangesNothing()
    {
        QFETCH(bool, loadAgain);
        QFETCH(QString, statuses);
        QFETCH(QString, names);
        // Resetting depends on the data tag. "reset while loading" and "reset, then a new load"
        // reset; "two loads" does not.
        const bool reset = QByteArray(QTest::currentDataTag()).startsWith("reset");
        auto account = signedIn();
        const QString name = QStringLiteral("Late %1").arg(m_counter);
        {
            // A separate service stores the profile and is destroyed at the end of the block, so
            // the service under test starts without a profile.
            ProfileService writer(*account->client);
            await(writer.claim(name));
        }

        ProfileService service(*account->client);
        Notifications seen(service);
        // Nothing is answered before the event loop runs: each load below is still waiting.
        QCoro::Task<> first = service.load();
        if (reset)
            service.reset();
        // The second load starts before either task is awaited, so both are pending together.
        std::optional<QCoro::Task<>> second;
        if (loadAgain)
            second = service.load();
        // The first task is always awaited first, whatever happened after it started; its late
        // answer must change nothing.
        await(std::move(first));
        if (second)
            await(std::move(*second));

        QStringList seenStatuses;
        // Enum values become their key names through QMetaEnum, giving "Loading,Unknown" for the
        // first row.
        for (Status status : std::as_const(seen.statuses))
            seenStatuses << QString::fromLatin1(
                QMetaEnum::fromType<Status>().valueToKey(int(status)));
        QCOMPARE(seenStatuses.join(','), statuses);
        QCOMPARE(seen.names.join(','), QString(names).replace(QStringLiteral("NAME"), name));
        // Only a load started last, after any reset, leaves a profile, so hasProfile() matches
        // loadAgain.
        QCOMPARE(service.hasProfile(), loadAgain);
        QCOMPARE(service.status(), loadAgain ? Status::Ready : Status::Unknown);
    }
};

QTEST_GUILESS_MAIN(TestProfileService)
#include "tst_profile_service.moc"
