// Two instances started on one data folder share its one server; the second takes over when the
// first is gone. Both run in this process over real HTTP and WebSocket.
#include "embedded_server.h"
#include "http_client.h"
#include "instance_lock.h"
#include "live_query.h"
#include "outbox.h"
#include "realtime_client.h"
#include "realtime_test_util.h"
#include "shared_server.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace lykoro;
using namespace lykoro::server;
using namespace lykoro::test;

namespace {

constexpr int waitMs = 30000;

ServerOptions optionsFor(const QString &dataDir)
{
    ServerOptions options;
    options.dataDir = dataDir;
    options.printCodes = false;
    return options;
}

// A signed-in user of whichever process serves `server`'s address.
struct Account {
    QString token;
    QString userId;
};

Headers headersFor(const SharedServer &server, const QString &token = {})
{
    const QByteArray key = server.publishableKey().toUtf8();
    return {{"apikey", key},
        {"Authorization", "Bearer " + (token.isEmpty() ? key : token.toUtf8())},
        {"Content-Type", "application/json"}, {"Prefer", "return=representation"}};
}

HttpResult send(HttpClient &http, const SharedServer &server, const QByteArray &method,
    const QString &path, const QJsonValue &body = {}, const QString &token = {})
{
    const QByteArray bytes = body.isObject()
        ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
        : QByteArray();
    return http.send(
        method, QUrl(server.baseUrl().toString() + path), bytes, headersFor(server, token));
}

Account signIn(HttpClient &http, const SharedServer &server, const QString &email)
{
    if (send(http, server, "POST", "/auth/v1/otp",
            QJsonObject{{"email", email}, {"create_user", true}})
            .status
        != 200)
        return {};
    const QString code
        = Outbox::latestCode(QDir(server.dataDir()).filePath(QStringLiteral("outbox")), email);
    const HttpResult verified = send(http, server, "POST", "/auth/v1/verify",
        QJsonObject{{"email", email}, {"token", code}, {"type", "email"}});
    const QJsonObject session = verified.json().object();
    return {session.value("access_token").toString(),
        session.value("user").toObject().value("id").toString()};
}

bool insertPost(HttpClient &http, const SharedServer &server, const Account &who, const QString &id,
    const QString &createdAt)
{
    return send(http, server, "POST", "/rest/v1/posts",
               QJsonObject{{"id", id}, {"user_id", who.userId}, {"caption", QString("Fynd " + id)},
                   {"created_at", createdAt}},
               who.token)
               .status
        == 201;
}

// A live query over the posts, reading and listening through `server`'s address as it was when
// the query was made (the address a client keeps).
struct LiveFeed {
    LiveFeed(const SharedServer &server, const Account &who)
        : base(server.baseUrl())
        , realtime(base, server.publishableKey())
        , reads(std::make_shared<FetchCounter>())
        , query(feedShape(),
              counted(reads,
                  postsFetch(
                      &network, [url = base] { return url; }, server.publishableKey(), who.token,
                      300)),
              realtime)
        , recorder(&query)
    {
        realtime.setAccessToken(who.token);
    }

    QUrl base;
    QNetworkAccessManager network;
    RealtimeClient realtime;
    std::shared_ptr<FetchCounter> reads;
    LiveQuery query;
    LiveRecorder recorder;
};

// A process id that is certainly not running: a child that has exited and been reaped.
qint64 deadProcessId()
{
    QProcess child;
    child.start(QStringLiteral("true"), {});
    if (!child.waitForStarted())
        return 0;
    const qint64 pid = child.processId();
    child.waitForFinished();
    return pid;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestSharedServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondUsesTheFirstsServer()
    {
        QTemporaryDir dir;
        SharedServer first(optionsFor(dir.path()));
        QString why;
        QVERIFY2(first.start(&why), qPrintable(why));
        QCOMPARE(first.role(), SharedServer::Role::Owner);
        QVERIFY(first.embedded() && first.embedded()->isRunning());

        SharedServer second(optionsFor(dir.path()));
        QVERIFY2(second.start(&why), qPrintable(why));
        QCOMPARE(second.role(), SharedServer::Role::Guest);
        QCOMPARE(second.embedded(), nullptr); // no second server on the same database
        QCOMPARE(second.baseUrl(), first.baseUrl());
        QCOMPARE(second.publishableKey(), first.publishableKey());

        // The record says where the owner listens and holds no signing secret.
        QFile record(QDir(dir.path()).filePath("server.json"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(record.readAll()).object();
        QCOMPARE(json.value("url").toString(), first.baseUrl().toString());
        QCOMPARE(json.keys(), QStringList({"pid", "publishable_key", "url"}));

        // A third one is a guest too, and the guests' leaving changes nothing for the owner.
        {
            SharedServer third(optionsFor(dir.path()));
            QVERIFY2(third.start(&why), qPrintable(why));
            QCOMPARE(third.role(), SharedServer::Role::Guest);
        }
        second.stop();
        QVERIFY(QFile::exists(QDir(dir.path()).filePath("server.json")));
        HttpClient http;
        QCOMPARE(send(http, first, "GET", "/rest/v1/posts?select=id").status, 200);
    }

    void writesThroughOneAreHeardOnTheOther_data()
    {
        QTest::addColumn<bool>("listenOnOwner");
        QTest::newRow("written through the guest, heard on the owner") << true;
        QTest::newRow("written through the owner, heard on the guest") << false;
    }
    void writesThroughOneAreHeardOnTheOther()
    {
        QFETCH(bool, listenOnOwner);
        QTemporaryDir dir;
        SharedServer owner(optionsFor(dir.path()));
        SharedServer guest(optionsFor(dir.path()));
        QVERIFY(owner.start());
        QVERIFY(guest.start());
        QCOMPARE(guest.role(), SharedServer::Role::Guest);
        SharedServer &listener = listenOnOwner ? owner : guest;
        SharedServer &writer = listenOnOwner ? guest : owner;

        HttpClient http;
        const Account anna = signIn(http, writer, "anna@example.com");
        QVERIFY(!anna.token.isEmpty());
        QVERIFY(insertPost(http, writer, anna, "p1", "2025-01-01T10:00:00Z"));

        LiveFeed feed(listener, anna);
        // The first read, then the one after the join: from here on only the change feed can
        // bring a new row.
        QTRY_COMPARE_WITH_TIMEOUT(feed.reads->finished, 2, waitMs);
        QCOMPARE(feed.recorder.lastIds(), QStringLiteral("p1"));

        QVERIFY(insertPost(http, writer, anna, "p2", "2025-01-02T10:00:00Z"));
        QTRY_COMPARE_WITH_TIMEOUT(feed.recorder.lastIds(), QStringLiteral("p2,p1"), waitMs);
        QCOMPARE(feed.reads->started, 2);
        QVERIFY(feed.recorder.errors.isEmpty());
    }

    void guestTakesOverOnTheSamePort()
    {
        QTemporaryDir dir;
        auto owner = std::make_unique<SharedServer>(optionsFor(dir.path()));
        SharedServer guest(optionsFor(dir.path()));
        guest.setTakeOverInterval(60 * 60 * 1000); // driven below
        QVERIFY(owner->start());
        QVERIFY(guest.start());
        const QUrl address = guest.baseUrl();
        QVERIFY(!guest.tryTakeOver()); // the owner is alive
        QCOMPARE(guest.role(), SharedServer::Role::Guest);

        HttpClient http;
        const Account anna = signIn(http, guest, "anna@example.com");
        QVERIFY(!anna.token.isEmpty());
        QVERIFY(insertPost(http, guest, anna, "p1", "2025-01-01T10:00:00Z"));
        LiveFeed feed(guest, anna);
        QTRY_COMPARE_WITH_TIMEOUT(feed.reads->finished, 2, waitMs);
        QCOMPARE(feed.recorder.lastIds(), QStringLiteral("p1"));
        QVERIFY(feed.realtime.isConnected());

        QSignalSpy tookOver(&guest, &SharedServer::tookOver);
        owner.reset(); // the first instance exits
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath("server.json")));
        QTRY_VERIFY_WITH_TIMEOUT(!feed.realtime.isConnected(), waitMs);

        QVERIFY(guest.tryTakeOver());
        QCOMPARE(tookOver.size(), 1);
        QCOMPARE(guest.role(), SharedServer::Role::Owner);
        QCOMPARE(guest.baseUrl(), address);
        QVERIFY(guest.embedded() && guest.embedded()->isRunning());

        // The session signed before still works, the rows are the same database's, and the live
        // query's socket comes back by itself and hears the new server's writes.
        QVERIFY(insertPost(http, guest, anna, "p2", "2025-01-02T10:00:00Z"));
        QTRY_VERIFY_WITH_TIMEOUT(feed.realtime.isConnected(), waitMs);
        // The read after the rejoin catches up on what was written while the socket was away.
        QTRY_COMPARE_WITH_TIMEOUT(feed.reads->finished, 3, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(feed.recorder.lastIds(), QStringLiteral("p2,p1"), waitMs);
        QVERIFY(insertPost(http, guest, anna, "p3", "2025-01-03T10:00:00Z"));
        QTRY_COMPARE_WITH_TIMEOUT(feed.recorder.lastIds(), QStringLiteral("p3,p2,p1"), waitMs);
        QCOMPARE(feed.reads->started, 3); // p3 came over the new server's change feed

        // A later instance finds the new owner.
        SharedServer later(optionsFor(dir.path()));
        QVERIFY(later.start());
        QCOMPARE(later.role(), SharedServer::Role::Guest);
        QCOMPARE(later.baseUrl(), address);
    }

    void guestNoticesByItself()
    {
        QTemporaryDir dir;
        auto owner = std::make_unique<SharedServer>(optionsFor(dir.path()));
        SharedServer guest(optionsFor(dir.path()));
        guest.setTakeOverInterval(20);
        QVERIFY(owner->start());
        QVERIFY(guest.start());
        QSignalSpy tookOver(&guest, &SharedServer::tookOver);
        owner.reset();
        QVERIFY(tookOver.wait(waitMs));
        QCOMPARE(guest.role(), SharedServer::Role::Owner);
    }

    void stoppingWhileOtherWorkGoesOn()
    {
        // The owner's server is asked to stop, other work runs meanwhile, then it is waited for:
        // afterwards the port and the folder are free for the next instance.
        QTemporaryDir dir;
        auto owner = std::make_unique<SharedServer>(optionsFor(dir.path()));
        QVERIFY(owner->start());
        const quint16 port = quint16(owner->baseUrl().port());
        owner->beginStop();
        QCOMPARE(owner->embedded()->isRunning(), false);
        owner->beginStop(); // asking twice is harmless
        owner.reset();

        ServerOptions options = optionsFor(dir.path());
        options.port = port;
        SharedServer next(options);
        QString why;
        QVERIFY2(next.start(&why), qPrintable(why));
        QCOMPARE(next.role(), SharedServer::Role::Owner);
        QCOMPARE(next.baseUrl().port(), int(port));
    }

    void takeOverFailsWhenThePortIsTaken()
    {
        QTemporaryDir dir;
        auto owner = std::make_unique<SharedServer>(optionsFor(dir.path()));
        SharedServer guest(optionsFor(dir.path()));
        QVERIFY(owner->start());
        QVERIFY(guest.start());
        const quint16 port = quint16(guest.baseUrl().port());
        owner.reset();

        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));
        QSignalSpy failed(&guest, &SharedServer::failed);
        QVERIFY(!guest.tryTakeOver());
        QCOMPARE(failed.size(), 1);
        const QString message = failed.first().first().toString();
        QVERIFY2(message.contains(QString::number(port)), qPrintable(message));
        QCOMPARE(guest.role(), SharedServer::Role::Failed);
        QCOMPARE(guest.embedded(), nullptr);

        // The folder is not left locked by the instance that gave up.
        SharedServer next(optionsFor(dir.path()));
        QVERIFY(next.start());
        QCOMPARE(next.role(), SharedServer::Role::Owner);
    }

    // Stored photo addresses name the port, so a later run listens where the last one did;
    // when another program has taken that port, it listens elsewhere and remembers that.
    void keepsItsPortFromRunToRun()
    {
        QTemporaryDir dir;
        ServerOptions options = optionsFor(dir.path());
        options.keepPort = true;
        quint16 first = 0;
        {
            SharedServer server(options);
            QVERIFY(server.start());
            first = quint16(server.baseUrl().port());
        }
        {
            SharedServer again(options);
            QVERIFY(again.start());
            QCOMPARE(again.baseUrl().port(), int(first));
        }

        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, first));
        quint16 second = 0;
        {
            SharedServer moved(options);
            QString why;
            QVERIFY2(moved.start(&why), qPrintable(why));
            QCOMPARE(moved.role(), SharedServer::Role::Owner);
            second = quint16(moved.baseUrl().port());
            QVERIFY(second != first);
        }
        squatter.close();
        SharedServer last(options);
        QVERIFY(last.start());
        QCOMPARE(last.baseUrl().port(), int(second));

        // Without the option every start takes any free port and records nothing.
        QTemporaryDir plainDir;
        SharedServer plain(optionsFor(plainDir.path()));
        QVERIFY(plain.start());
        QVERIFY(!QFile::exists(QDir(plainDir.path()).filePath("server.port")));
    }

    void takesALockNobodyHolds_data()
    {
        QTest::addColumn<QByteArray>("lockContent");
        QTest::addColumn<bool>("withRecord");
        const qint64 dead = deadProcessId();
        QVERIFY(dead > 0);
        const QByteArray deadLock = QByteArray::number(dead) + '\n'
            + QCoreApplication::applicationName().toUtf8() + '\n'
            + QSysInfo::machineHostName().toUtf8() + '\n';
        QTest::newRow("left by a dead process, with its record") << deadLock << true;
        QTest::newRow("left by a dead process, no record") << deadLock << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not a lock") << QByteArray("{\"url\": 1}\n") << true;
    }
    void takesALockNobodyHolds()
    {
        QFETCH(QByteArray, lockContent);
        QFETCH(bool, withRecord);
        QTemporaryDir dir;
        InstanceLock probe(dir.path());
        QVERIFY(writeFile(probe.lockPath(), lockContent));
        if (withRecord) {
            // Points at a port where nothing listens: it must not be used.
            const qint64 pid = lockContent.split('\n').first().toLongLong();
            QVERIFY(writeFile(probe.addressPath(),
                QJsonDocument(QJsonObject{{"pid", pid}, {"url", "http://127.0.0.1:9"},
                                  {"publishable_key", "sb_publishable_x"}})
                    .toJson()));
        }

        SharedServer server(optionsFor(dir.path()));
        server.setAddressWait(0);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        QCOMPARE(server.role(), SharedServer::Role::Owner);
        QVERIFY(server.baseUrl().port() != 9);
        HttpClient http;
        QCOMPARE(send(http, server, "GET", "/rest/v1/posts?select=id").status, 200);

        // And it is held properly now.
        SharedServer second(optionsFor(dir.path()));
        QVERIFY(second.start());
        QCOMPARE(second.role(), SharedServer::Role::Guest);
        QCOMPARE(second.baseUrl(), server.baseUrl());
    }

    void startErrors_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("data folder is a file") << "file"
                                               << "cannot create the data folder";
        QTest::newRow("no folder given") << "empty"
                                         << "no data folder";
        QTest::newRow("port taken") << "port"
                                    << "cannot listen";
    }
    void startErrors()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        ServerOptions options = optionsFor(QDir(dir.path()).filePath("data"));
        QTcpServer squatter;
        if (setup == "file")
            QVERIFY(writeFile(options.dataDir, "x"));
        else if (setup == "empty")
            options.dataDir.clear();
        else if (setup == "port") {
            QVERIFY(squatter.listen(QHostAddress::LocalHost));
            options.port = squatter.serverPort();
        }
        SharedServer server(options);
        QString why;
        QVERIFY(!server.start(&why));
        QVERIFY2(why.contains(expected), qPrintable(why));
        QCOMPARE(server.role(), SharedServer::Role::Failed);
        QCOMPARE(server.embedded(), nullptr);
        if (setup == "port") // the folder is free again
            QVERIFY(!QFile::exists(QDir(options.dataDir).filePath("server.lock")));
    }
};

QTEST_GUILESS_MAIN(TestSharedServer)
#include "tst_shared_server.moc"
