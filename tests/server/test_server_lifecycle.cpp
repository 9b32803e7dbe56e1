// Starting, stopping and restarting the server, as a library and as the lykoro-server program.
#include "embedded_server.h"
#include "local_server.h"
#include "server_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using lykoro::server::EmbeddedServer;
using lykoro::server::LocalServer;
using lykoro::server::ServerOptions;
using lykoro::test::HttpClient;
using lykoro::test::HttpResult;
using lykoro::test::TestServer;
using namespace servertest;

// Each test uses its own server and data folder, or a fresh run of the program.
class TestServerLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row, the publishable key and the user's id must all survive three restarts in a row.
    void restartKeepsEverything()
    {
        TestServer server;
        QVERIFY(server.isRunning());
        const User anna = signIn(server, "anna@example.com");
        QCOMPARE(server
                     .send("POST", "/rest/v1/posts",
                         json(QJsonObject{{"id", "p1"}, {"user_id", anna.id}, {"caption", "kvar"}}),
                         server.headers(anna.token))
                     .status,
            201);
        const QString key = server.publishableKey();
        for (int round = 0; round < 3; ++round) {
            QVERIFY(server.restart());
            QCOMPARE(server.publishableKey(), key);
            const HttpResult r = server.send(
                "GET", "/rest/v1/posts?select=caption", {}, server.headers(anna.token));
            QCOMPARE(r.status, 200);
            QCOMPARE(column(r, "caption"), QStringList{"kvar"});
        }
        // The same address is still the same user.
        QCOMPARE(signIn(server, "anna@example.com").id, anna.id);
    }

    void embeddedServerStartsAndStops()
    {
        QTemporaryDir dir;
        ServerOptions options;
        options.dataDir = dir.path();
        options.printCodes = false;
        EmbeddedServer server(options);
        QSignalSpy codes(&server, &EmbeddedServer::codeIssued);
        QVERIFY(server.start());
        QVERIFY(server.isRunning());
        QVERIFY(server.baseUrl().port() > 0);
        // A second start on a running server must fail and explain why through the error string.
        QString second;
        QVERIFY(!server.start(&second));
        QVERIFY(!second.isEmpty());

        HttpClient http;
        const QByteArray key = server.publishableKey().toUtf8();
        const HttpResult r = http.send("POST", QUrl(server.baseUrl().toString() + "/auth/v1/otp"),
            json(QJsonObject{{"email", "c@example.com"}}), {{"apikey", key}});
        QCOMPARE(r.status, 200);
        // The signal may already have come while send() was waiting. wait() then times out and
        // returns false, so a single recorded signal is also accepted.
        QVERIFY(codes.wait(5000) || codes.size() == 1);
        QCOMPARE(codes.first().at(0).toString(), QString("c@example.com"));
        // The issued code must be 6 characters long.
        QCOMPARE(codes.first().at(1).toString().size(), 6);

        int seen = 0;
        // The result is compared right after, so the callback must have run by the time the call
        // returns.
        server.runOnServerThread([&](LocalServer &local) { seen = local.baseUrl().port(); });
        QCOMPARE(seen, server.baseUrl().port());

        const QUrl url = server.baseUrl();
        server.stop();
        QVERIFY(!server.isRunning());
        server.stop(); // twice is fine
        // After stop, a request to the old address must get status 0 from HttpClient.
        QCOMPARE(
            http.send("GET", QUrl(url.toString() + "/rest/v1/posts"), {}, {{"apikey", key}}).status,
            0);
        // Starting again in the same folder keeps the same key.
        QVERIFY(server.start());
        QCOMPARE(server.publishableKey(), QString::fromUtf8(key));
    }

    void localServerOnTheCallingThread()
    {
        QTemporaryDir dir;
        ServerOptions options;
        // A folder two levels deep that does not exist yet, so start() must create its parents.
        options.dataDir = dir.path() + "/nested/data";
        LocalServer server(options);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY(QFile::exists(options.dataDir + "/lykoro.db"));
        HttpClient http; // the request is answered while the client waits in its event loop
        const HttpResult r = http.send("GET", QUrl(server.baseUrl().toString() + "/rest/v1/posts"),
            {}, {{"apikey", server.publishableKey().toUtf8()}});
        QCOMPARE(r.status, 200);
        server.stop();
        QVERIFY(!server.isRunning());
    }

    // Each row names a problem that startFailuresAreReported sets up before starting.
    void startFailuresAreReported_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::newRow("data folder is a file") << "file";
        QTest::newRow("broken key file") << "key";
        QTest::newRow("not a database") << "database";
        QTest::newRow("port in use") << "port";
        QTest::newRow("bad host") << "host";
        QTest::newRow("no data folder") << "none";
    }
    void startFailuresAreReported()
    {
        QFETCH(QString, problem);
        QTemporaryDir dir;
        ServerOptions options;
        options.dataDir = dir.path() + "/data";
        // Created up front so the "key" and "database" rows can put files into it.
        QDir().mkpath(options.dataDir);
        std::unique_ptr<LocalServer> blocker;
        if (problem == "file") {
            options.dataDir = dir.path() + "/plain-file";
            QFile f(options.dataDir);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        } else if (problem == "key") {
            QFile f(options.dataDir + "/publishable_key");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("short");
        } else if (problem == "database") {
            QFile f(options.dataDir + "/lykoro.db");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'z'));
        } else if (problem == "port") {
            // A first server, in its own folder, holds the port, and it must still be running
            // after the second one fails.
            ServerOptions first;
            first.dataDir = dir.path() + "/first";
            blocker = std::make_unique<LocalServer>(first);
            QVERIFY(blocker->start());
            options.port = quint16(blocker->baseUrl().port());
        } else if (problem == "host") {
            options.host = "not an address";
        } else if (problem == "none") {
            options.dataDir.clear();
        }
        LocalServer server(options);
        QString error;
        // Every row must fail to start, give a non-empty error and leave the server not running.
        QVERIFY(!server.start(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!server.isRunning());
        if (blocker)
            QVERIFY(blocker->isRunning());
    }

    void programPrintsAddressAndStopsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void programPrintsAddressAndStopsOnSignal()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QProcess process;
        // Port 0 leaves the choice to the system, so the address is read from the program's
        // output.
        process.start(QStringLiteral(LYKORO_SERVER_PROGRAM),
            {"--port", "0", "--data-dir", dir.path() + "/d", "--host", "127.0.0.1"});
        QVERIFY(process.waitForStarted(10000));
        QByteArray out;
        // Output may already be buffered (read during another wait): read before waiting.
        const auto readUntil = [&](const QString &pattern) {
            // Output piles up in `out`, so later searches see everything printed so far.
            const QRegularExpression wanted(pattern);
            out += process.readAllStandardOutput();
            while (!wanted.match(QString::fromUtf8(out)).hasMatch()) {
                if (!process.waitForReadyRead(10000))
                    return false;
                out += process.readAllStandardOutput();
            }
            return true;
        };
        QVERIFY2(readUntil("Data folder: .*\n"), out.constData());
        const QRegularExpressionMatch url
            = QRegularExpression("listening on (http://127\\.0\\.0\\.1:\\d+)")
                  .match(QString::fromUtf8(out));
        QVERIFY2(url.hasMatch(), out.constData());
        const QRegularExpressionMatch key
            = QRegularExpression("Publishable key: (sb_publishable_\\w+)")
                  .match(QString::fromUtf8(out));
        QVERIFY(key.hasMatch());
        // The 15-character prefix plus 31 more characters.
        QCOMPARE(key.captured(1).size(), 46);

        HttpClient http;
        const HttpResult otp = http.send("POST", QUrl(url.captured(1) + "/auth/v1/otp"),
            json(QJsonObject{{"email", "d@example.com"}}), {{"apikey", key.captured(1).toUtf8()}});
        QCOMPARE(otp.status, 200);
        // The one-time code is printed to standard output.
        QVERIFY2(readUntil("one-time code for d@example.com: \\d{6}\n"), out.constData());

        ::kill(pid_t(process.processId()), signal);
        // Both signals must end in a normal exit with code 0, after "stopped" is printed.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        out += process.readAllStandardOutput();
        QVERIFY(out.contains("stopped"));
    }

    void programRejectsBadArguments()
    {
        QProcess process;
        // 99999 is above the largest TCP port, 65535, so the program must exit with a nonzero code
        // and name --port on standard error.
        process.start(QStringLiteral(LYKORO_SERVER_PROGRAM), {"--port", "99999"});
        QVERIFY(process.waitForFinished(10000));
        QVERIFY(process.exitCode() != 0);
        QVERIFY(process.readAllStandardError().contains("--port"));

        // The help text must list each of these options.
        process.start(QStringLiteral(LYKORO_SERVER_PROGRAM), {"--help"});
        QVERIFY(process.waitForFinished(10000));
        const QByteArray help = process.readAllStandardOutput();
        for (const char *option : {"--port", "--data-dir", "--host", "--max-rows"})
            QVERIFY(help.contains(option));
    }

    void programRejectsBadValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("named");
        // Each row gives a bad option value and the option the error must name.
        QTest::newRow("negative row cap")
            << QStringList{"--max-rows=-1"} << QByteArray("--max-rows");
        QTest::newRow("row cap not a number")
            << QStringList{"--max-rows", "many"} << QByteArray("--max-rows");
        QTest::newRow("no upload size")
            << QStringList{"--max-upload-mib", "0"} << QByteArray("--max-upload-mib");
    }
    void programRejectsBadValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, named);
        QTemporaryDir dir;
        QProcess process;
        process.start(QStringLiteral(LYKORO_SERVER_PROGRAM),
            arguments + QStringList{"--port", "0", "--data-dir", dir.path() + "/d"});
        QVERIFY(process.waitForFinished(10000));
        // Exit code 2 in every row, and the data folder must not be created, so the values are
        // checked before any file is touched.
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains(named));
        QVERIFY(!QFileInfo::exists(dir.path() + "/d"));
    }
};

QTEST_GUILESS_MAIN(TestServerLifecycle)
#include "test_server_lifecycle.moc"
