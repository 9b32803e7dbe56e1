/*
 * Checks PostActions, which moves a post to the trash, against the local server that
 * CardTestBackend starts once for the whole class. Each test publishes a post of its own, runs a
 * move through moveToTrashTask or moveToTrash, then reads the server's flag with isTrashed while
 * spies count the trashed, trashFailed and busyChanged signals. Failures are made three ways: a
 * WireRecorder in front of the server that drops requests to posts, a closed address, and a
 * PostActions built with no services.
 */
#include "card_test_backend.h"
#include "post_actions.h"
#include "wire_recorder.h"

#include <QSignalSpy>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

// Moving a post to the trash from a card, against the real local server.
class TestPostActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void movesTheOwnPostToTheTrash();
    void failureIsReportedAndNothingMoves_data();
    void failureIsReportedAndNothingMoves();
    void withoutServicesItFailsCleanly();
    void oneMoveAtATime();
    void goneBeforeTheAnswerHearsNothing();

private:
    std::unique_ptr<CardTestBackend> m_backend;
};

// The server and its data last for the whole class, so each test publishes a fresh post instead of
// clearing what earlier tests left.
void TestPostActions::initTestCase()
{
    m_backend = std::make_unique<CardTestBackend>();
    QVERIFY2(m_backend->start(), qPrintable(m_backend->server().errorText()));
}

void TestPostActions::cleanupTestCase()
{
    m_backend->stop();
    m_backend.reset();
}

void TestPostActions::movesTheOwnPostToTheTrash()
{
    const Post post = m_backend->publishPhoto(QStringLiteral("Till papperskorgen"));
    QVERIFY(!post.id().isEmpty());
    // isTrashed gives an optional, so comparing with optional(false) also fails when the server
    // does not find the post at all.
    QCOMPARE(m_backend->isTrashed(post.id()), std::optional<bool>(false));

    PostActions actions(m_backend->services());
    QSignalSpy trashed(&actions, &PostActions::trashed);
    QSignalSpy failed(&actions, &PostActions::trashFailed);
    QSignalSpy busy(&actions, &PostActions::busyChanged);
    QVERIFY(await(actions.moveToTrashTask(post)));

    QCOMPARE(trashed.size(), 1);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(busy.size(), 2); // on, then off again
    QVERIFY(!actions.busy());
    QCOMPARE(m_backend->isTrashed(post.id()), std::optional<bool>(true));
}

void TestPostActions::failureIsReportedAndNothingMoves_data()
{
    QTest::addColumn<bool>("reachable");
    // The line drops as the write arrives, after sign-in went through.
    QTest::newRow("line cut") << true;
    QTest::newRow("server unreachable") << false;
}

void TestPostActions::failureIsReportedAndNothingMoves()
{
    QFETCH(bool, reachable);
    const Post post = m_backend->publishPhoto(QStringLiteral("Stannar kvar"));

    // The recorder forwards to the real server under its own base URL, so a client pointed at it
    // signs in as usual and only later has matching requests cut.
    WireRecorder wire(m_backend->server().baseUrl());
    QTemporaryDir store;
    auto client = makeClient(reachable ? wire.baseUrl() : closedAddress(),
        m_backend->server().publishableKey(), store.path());
    await(client->initialize());
    if (reachable) {
        // Sign-in goes through before the cut is set, and the cut matches only targets containing
        // "/posts", so the failure lands on the trash write and not on authentication.
        signInClient(*client, m_backend->server(), QStringLiteral("avbruten@example.com"));
        wire.cutRequestsTo([](const QByteArray &target) { return target.contains("/posts"); });
    }
    // A registry of its own, wired to this client, takes the place of the backend's services so
    // the move goes through the failing path.
    ServiceRegistry services;
    wireServices(services, *client);

    PostActions actions(services);
    QSignalSpy trashed(&actions, &PostActions::trashed);
    QSignalSpy failed(&actions, &PostActions::trashFailed);
    QVERIFY(!await(actions.moveToTrashTask(post)));

    QCOMPARE(trashed.size(), 0);
    QCOMPARE(failed.size(), 1);
    // The first argument of trashFailed is the message, which must not be empty for either kind of
    // failure.
    QVERIFY(!failed.first().first().toString().isEmpty());
    QVERIFY(!actions.busy());
    if (reachable)
        QVERIFY(wire.cutCount() >= 1);
    QCOMPARE(m_backend->isTrashed(post.id()), std::optional<bool>(false));
}

void TestPostActions::withoutServicesItFailsCleanly()
{
    const Post post = m_backend->publishPhoto(QStringLiteral("Ingen tjänst"));
    PostActions actions; // as QML makes it, but outside any engine
    QSignalSpy trashed(&actions, &PostActions::trashed);
    QSignalSpy failed(&actions, &PostActions::trashFailed);
    QVERIFY(!await(actions.moveToTrashTask(post)));
    QCOMPARE(trashed.size(), 0);
    QCOMPARE(failed.size(), 1);
    QVERIFY(!actions.busy());
    QCOMPARE(m_backend->isTrashed(post.id()), std::optional<bool>(false));
}

void TestPostActions::oneMoveAtATime()
{
    const Post first = m_backend->publishPhoto(QStringLiteral("Först"));
    const Post second = m_backend->publishPhoto(QStringLiteral("Sedan"));
    PostActions actions(m_backend->services());
    QSignalSpy trashed(&actions, &PostActions::trashed);

    // The task is kept without awaiting it, so busy is still set when the second move is asked
    // for.
    auto running = actions.moveToTrashTask(first);
    QVERIFY(actions.busy());
    // Refused at once, without a request, while the first one runs.
    QVERIFY(!await(actions.moveToTrashTask(second)));
    QVERIFY(await(std::move(running)));

    QCOMPARE(trashed.size(), 1);
    QCOMPARE(m_backend->isTrashed(first.id()), std::optional<bool>(true));
    QCOMPARE(m_backend->isTrashed(second.id()), std::optional<bool>(false));
}

void TestPostActions::goneBeforeTheAnswerHearsNothing()
{
    const Post post = m_backend->publishPhoto(QStringLiteral("Kortet försvinner"));
    int heard = 0;
    {
        // Made with new so it can be deleted while its request is still pending, as happens when a
        // card is removed.
        auto *actions = new PostActions(m_backend->services());
        connect(actions, &PostActions::trashed, this, [&] { ++heard; });
        connect(actions, &PostActions::trashFailed, this, [&] { ++heard; });
        connect(actions, &PostActions::busyChanged, this, [&] { ++heard; });
        actions->moveToTrash(post); // started, not waited for
        // Whatever was heard while starting the move is cleared, so only signals arriving after
        // the delete would count.
        heard = 0;
        delete actions; // the card went away with the request on its way
    }
    // The request that was sent still does its work; the answer finds no one to tell.
    QTRY_COMPARE(m_backend->isTrashed(post.id()), std::optional<bool>(true));
    QCOMPARE(heard, 0);
}

QTEST_MAIN(TestPostActions)
#include "tst_post_actions.moc"
