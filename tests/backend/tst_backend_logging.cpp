// What the client and the local server write to the log: a real sign-in, refresh, realtime join
// and failing calls against the local server, with every line of the process captured. No line
// may hold a token, the code, the key or the address; the failures that the client swallows must
// each leave a warning.
#include "client_test_util.h"
#include "live_query.h"
#include "logging.h"
#include "realtime_client.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

namespace {

constexpr int waitMs = 30000;

struct LogLine {
    QtMsgType type;
    QString category;
    QString text;
};

// Every message of the process, from every thread, while installed.
class LogCapture {
public:
    static void install() { s_previous = qInstallMessageHandler(&LogCapture::handle); }
    static void uninstall() { qInstallMessageHandler(s_previous); }

    static QList<LogLine> lines()
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        {
            QMutexLocker lock(&s_mutex);
            s_lines.append({type, QString::fromUtf8(context.category), text});
        }
        // Warnings still reach the test's own output.
        if (type != QtDebugMsg && type != QtInfoMsg && s_previous)
            s_previous(type, context, text);
    }

    static inline QMutex s_mutex;
    static inline QList<LogLine> s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The application's categories, and one of Qt's that the switch must leave alone.
const QLoggingCategory &(*const categories[])() = {&lcBackend, &lcAuth, &lcSession, &lcRealtime,
    &lcLive, &lcFeed, &lcProfile, &lcStorage, &lcStartup, &lcUi};
Q_LOGGING_CATEGORY(qtNetwork, "qt.network.access")

bool anyLineHas(const QString &fragment)
{
    const QList<LogLine> lines = LogCapture::lines();
    return std::any_of(lines.cbegin(), lines.cend(),
        [&](const LogLine &line) { return line.text.contains(fragment); });
}

QString typeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    }
    return {};
}

} // namespace

class TestBackendLogging : public QObject {
    Q_OBJECT

private:
    TestServer m_server;
    QTemporaryDir m_storeDir;
    // What must never be logged, by name.
    QMap<QString, QString> m_secrets;

    void rememberSession(SupabaseClient &client, const QString &when)
    {
        const auto session = client.auth().currentSession();
        QVERIFY(session);
        m_secrets.insert(QStringLiteral("access token ") + when, session->accessToken);
        m_secrets.insert(QStringLiteral("refresh token ") + when, session->refreshToken);
    }

    void runScenario()
    {
        const QString email = QStringLiteral("anna.lind@example.com");
        m_secrets.insert(QStringLiteral("e-mail address"), email);
        m_secrets.insert(QStringLiteral("publishable key"), m_server.publishableKey());

        auto client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_storeDir.path());
        await(client->initialize());

        // Sign-in with a one-time code.
        await(client->auth().signInWithOtp(email));
        const QString code = m_server.latestCode(email);
        QVERIFY(!code.isEmpty());
        m_secrets.insert(QStringLiteral("code"), code);
        await(client->auth().verifyOtp(email, code));
        rememberSession(*client, QStringLiteral("after sign-in"));

        // A refresh that the server grants.
        await(client->auth().refreshSession());
        rememberSession(*client, QStringLiteral("after refresh"));

        // A realtime join with the user's token.
        RealtimeBinding binding;
        binding.event = QStringLiteral("*");
        binding.schema = QStringLiteral("public");
        binding.table = QStringLiteral("posts");
        QSignalSpy joined(&client->realtime(), &RealtimeClient::channelSubscribed);
        std::unique_ptr<RealtimeChannel> channel(
            client->realtime().channel(QStringLiteral("public:posts"), {binding}));
        QTRY_VERIFY_WITH_TIMEOUT(joined.count() >= 1, waitMs);

        // A join the server refuses: a token it cannot read.
        const QString forged = QStringLiteral("forgedtoken0123456789abcdefXYZ");
        m_secrets.insert(QStringLiteral("token of a refused join"), forged);
        {
            RealtimeClient other(m_server.baseUrl(), m_server.publishableKey());
            other.setAccessToken(forged);
            QSignalSpy refused(&other, &RealtimeClient::channelError);
            std::unique_ptr<RealtimeChannel> refusedChannel(
                other.channel(QStringLiteral("public:posts"), {binding}));
            QTRY_VERIFY_WITH_TIMEOUT(refused.count() >= 1, waitMs);
        }

        // A call that fails.
        const std::optional<Error> missing
            = failureOf(client->from(QStringLiteral("no_such_table")).select().get());
        QVERIFY(missing);
        QCOMPARE(missing->status(), 404);

        // The session ends on the server; the next refresh is refused and signs the user out.
        const QString lastAccess = client->auth().currentSession()->accessToken;
        const HttpResult logout = m_server.send(
            "POST", QStringLiteral("/auth/v1/logout"), {}, m_server.headers(lastAccess));
        QVERIFY2(logout.status == 204, qPrintable(QString::number(logout.status)));
        const std::optional<Error> refused = failureOf(client->auth().refreshSession());
        QVERIFY(refused);
        QVERIFY(!client->auth().currentSession());

        // A session store that breaks between the code request and its verification (its file
        // turned into a folder): the sign-in still holds for the run.
        QTemporaryDir blocked;
        auto unstored = makeClient(m_server.baseUrl(), m_server.publishableKey(), blocked.path());
        m_server.advanceClock(120); // a second code for the same address needs a minute
        await(unstored->auth().signInWithOtp(email));
        const QString storeFile = FileSessionStore(blocked.path()).filePath();
        QVERIFY(QFile::remove(storeFile));
        QVERIFY(QDir().mkdir(storeFile));
        const QString secondCode = m_server.latestCode(email);
        m_secrets.insert(QStringLiteral("second code"), secondCode);
        await(unstored->auth().verifyOtp(email, secondCode));
        rememberSession(*unstored, QStringLiteral("of the unstored sign-in"));

        // A stored session that is not a session at all.
        QTemporaryDir damaged;
        await(FileSessionStore(damaged.path()).write(client->auth().storageKey(), "{{{"));
        auto fresh = makeClient(m_server.baseUrl(), m_server.publishableKey(), damaged.path());
        await(fresh->initialize());
        QVERIFY(!fresh->auth().currentSession());

        // The session of the unstored sign-in, run out, at a start with the server out of reach;
        // then a live list there, whose read and realtime connection both fail.
        QTemporaryDir offlineStore;
        QJsonObject stored = unstored->auth().currentSession()->toJson();
        stored[QStringLiteral("expires_at")] = QDateTime::currentSecsSinceEpoch() - 10;
        await(FileSessionStore(offlineStore.path())
                  .write(unstored->auth().storageKey(),
                      QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))));
        auto offline = makeClient(closedAddress(), m_server.publishableKey(), offlineStore.path());
        await(offline->initialize());
        QVERIFY(!offline->auth().currentSession());
        LiveQueryShape shape;
        shape.table = QStringLiteral("posts");
        std::unique_ptr<LiveQuery> live(offline->liveQuery(shape, nullptr));
        QSignalSpy failed(live.get(), &LiveQuery::failed);
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(anyLineHas(QStringLiteral("Reconnecting")), waitMs);
        live.reset();

        channel.reset();
        client.reset();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        QVERIFY(m_storeDir.isValid());
        LogCapture::install();
        logging::setVerbose(true);
        runScenario();
    }

    void cleanupTestCase()
    {
        logging::setVerbose(false);
        LogCapture::uninstall();
    }

    void noSecretInAnyLine_data()
    {
        QTest::addColumn<QString>("secret");
        for (auto it = m_secrets.cbegin(); it != m_secrets.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.value();
    }

    void noSecretInAnyLine()
    {
        QFETCH(QString, secret);
        QVERIFY(secret.size() >= 6);
        const QList<LogLine> lines = LogCapture::lines();
        QVERIFY(lines.size() > 10);
        // Whole words only: a six-digit code may be part of a longer number by chance.
        const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9])%1(?![A-Za-z0-9])")
                                          .arg(QRegularExpression::escape(secret)));
        for (const LogLine &line : lines)
            QVERIFY2(!line.text.contains(word), qPrintable(line.category + ": " + line.text));
    }

    // The lines that must be there: requests with method, path and status, realtime joins, and
    // a warning for each failure the client absorbs.
    void expectedLine_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("fragment");

        QTest::newRow("code request") << "lykoro.backend"
                                      << "debug"
                                      << "POST /auth/v1/otp 200";
        QTest::newRow("code verification") << "lykoro.backend"
                                           << "debug"
                                           << "POST /auth/v1/verify 200";
        QTest::newRow("refresh") << "lykoro.backend"
                                 << "debug"
                                 << "POST /auth/v1/token 200";
        QTest::newRow("failing call") << "lykoro.backend"
                                      << "debug"
                                      << "GET /rest/v1/no_such_table 404";
        QTest::newRow("refused refresh request") << "lykoro.backend"
                                                 << "debug"
                                                 << "POST /auth/v1/token 400";
        QTest::newRow("signed in") << "lykoro.auth"
                                   << "debug"
                                   << "Signed in with a one-time code";
        QTest::newRow("refreshed") << "lykoro.auth"
                                   << "debug"
                                   << "Session refreshed";
        QTest::newRow("refused refresh warning")
            << "lykoro.auth"
            << "warning"
            << "The server refused the session's refresh; signed out: HTTP 400";
        QTest::newRow("realtime join") << "lykoro.realtime"
                                       << "debug"
                                       << "Joined realtime:public:posts:";
        QTest::newRow("realtime leave") << "lykoro.realtime"
                                        << "debug"
                                        << "Leaving realtime:public:posts:";
        QTest::newRow("refused join warning") << "lykoro.realtime"
                                              << "warning"
                                              << "MalformedJWT";
        QTest::newRow("session file unreadable") << "lykoro.session"
                                                 << "warning"
                                                 << "cannot be read";
        QTest::newRow("session not stored")
            << "lykoro.session"
            << "warning"
            << "The session could not be stored; it lasts for this run only";
        QTest::newRow("unusable stored session") << "lykoro.auth"
                                                 << "warning"
                                                 << "The stored session is unusable and is dropped";
        QTest::newRow("stored session not refreshed")
            << "lykoro.auth"
            << "warning"
            << "The stored session could not be refreshed:";
        QTest::newRow("stored session ran out")
            << "lykoro.auth"
            << "warning"
            << "The stored session ran out and the server cannot be reached";
        QTest::newRow("live read failed") << "lykoro.live"
                                          << "warning"
                                          << "A read of the live list of posts failed (it ends):";
        QTest::newRow("realtime connection failed")
            << "lykoro.realtime"
            << "warning"
            << "The realtime connection failed: QAbstractSocket::ConnectionRefusedError";
        QTest::newRow("realtime reconnect") << "lykoro.realtime"
                                            << "warning"
                                            << "Reconnecting to the realtime server in";
        QTest::newRow("server request") << "lykoro.server"
                                        << "debug"
                                        << "POST /auth/v1/verify answered 200";
    }

    void expectedLine()
    {
        QFETCH(QString, category);
        QFETCH(QString, type);
        QFETCH(QString, fragment);
        QStringList seen;
        for (const LogLine &line : LogCapture::lines()) {
            if (line.category != category)
                continue;
            if (typeName(line.type) == type && line.text.contains(fragment))
                return;
            seen << typeName(line.type) + QStringLiteral(": ") + line.text;
        }
        QFAIL(qPrintable(QStringLiteral("no %1 line in %2 with \"%3\"; seen:\n%4")
                             .arg(type, category, fragment, seen.join(QLatin1Char('\n')))));
    }

    // Debug lines are off unless switched on; warnings are always on; Qt's own categories are
    // left as they are.
    void verboseSwitch_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("verbose");
        for (int i = 0; i < int(std::size(categories)); ++i) {
            const QString name = QString::fromLatin1(categories[i]().categoryName());
            QTest::newRow(qPrintable(name + QStringLiteral(" quiet"))) << i << false;
            QTest::newRow(qPrintable(name + QStringLiteral(" verbose"))) << i << true;
        }
    }

    void verboseSwitch()
    {
        QFETCH(int, index);
        QFETCH(bool, verbose);
        logging::setVerbose(verbose);
        const QLoggingCategory &category = categories[index]();
        QVERIFY(QByteArray(category.categoryName()).startsWith("lykoro."));
        QCOMPARE(category.isDebugEnabled(), verbose);
        QCOMPARE(category.isInfoEnabled(), verbose);
        QVERIFY(category.isWarningEnabled());
        QVERIFY(!qtNetwork().isDebugEnabled());
        logging::setVerbose(true);
    }

    void redacted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain text stays") << "Invalid login credentials"
                                          << "Invalid login credentials";
        QTest::newRow("long words stay") << "internationalization failed"
                                         << "internationalization failed";
        QTest::newRow("address") << "Email address \"anna.lind@example.com\" is invalid"
                                 << "Email address \"a***@example.com\" is invalid";
        QTest::newRow("two addresses") << "from bo@x.se to cia@y.org"
                                       << "from b***@x.se to c***@y.org";
        QTest::newRow("jwt")
            << "bad token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl here"
            << "bad token [hidden] here";
        QTest::newRow("publishable key")
            << "apikey sb_publishable_AbC123dEf456GhI789jKl012MnO345p refused"
            << "apikey [hidden] refused";
        QTest::newRow("statuses and paths stay") << "POST /auth/v1/token 400"
                                                 << "POST /auth/v1/token 400";
        QTest::newRow("empty") << ""
                               << "";
    }

    void redacted()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(logging::redacted(text), expected);
    }

    void maskedEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("expected");
        QTest::newRow("usual") << "anna@example.com"
                               << "a***@example.com";
        QTest::newRow("one letter") << "a@b.se"
                                    << "a***@b.se";
        QTest::newRow("no at sign") << "anna"
                                    << "***";
        QTest::newRow("nothing before the at sign") << "@example.com"
                                                    << "***";
    }

    void maskedEmail()
    {
        QFETCH(QString, email);
        QFETCH(QString, expected);
        QCOMPARE(logging::maskedEmail(email), expected);
    }

    void withoutQuery()
    {
        const QUrl url(QStringLiteral("ws://user:pw@127.0.0.1:5000/realtime/v1/"
                                      "websocket?apikey=sb_publishable_x&vsn=2.0.0#f"));
        QCOMPARE(logging::withoutQuery(url),
            QStringLiteral("ws://127.0.0.1:5000/realtime/v1/websocket"));
    }
};

QTEST_GUILESS_MAIN(TestBackendLogging)
#include "tst_backend_logging.moc"
