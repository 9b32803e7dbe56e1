// The secret-service store and its detection, each against a private message bus of its own (the
// desktop's session bus is never touched).
#include "client_test_util.h"
#include "keychain_session_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace lykoro;
using namespace lykoro::test;

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");

// A message bus daemon of its own in a temporary folder, able to start the services named in
// `activatable` on demand (their programs are never run here).
class PrivateBus {
public:
    explicit PrivateBus(const QStringList &activatable = {})
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !m_dir.isValid())
            return;
        QDir(m_dir.path()).mkpath(QStringLiteral("services"));
        for (const QString &name : activatable) {
            QFile service(serviceFolder() + QLatin1Char('/') + name + QStringLiteral(".service"));
            if (!service.open(QIODevice::WriteOnly))
                return;
            service.write(
                QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/false\n").arg(name).toUtf8());
        }
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
            "<servicedir>%2</servicedir>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n")
                       .arg(m_dir.path(), serviceFolder())
                       .toUtf8());
        file.close();
        m_process.start(daemon,
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted())
            return;
        // The daemon prints its address once it listens.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }

    QString address() const { return m_address; }
    QString serviceFolder() const { return m_dir.filePath(QStringLiteral("services")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};

} // namespace

class TestKeychainStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> m_sessionBus;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        // This process's session bus: one of its own, on which no secret service runs.
        m_sessionBus = std::make_unique<PrivateBus>();
        QVERIFY(!m_sessionBus->address().isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_sessionBus->address().toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    // Detection: a service that runs, or one the bus starts on demand, counts; a bus without one
    // or no bus at all does not.
    void serviceRunning_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no bus") << "no bus" << false;
        QTest::newRow("bus without a secret service") << "empty" << false;
        QTest::newRow("secret service running") << "owned" << true;
        QTest::newRow("secret service started on demand") << "activatable" << true;
        QTest::newRow("another service running") << "other" << false;
    }
    void serviceRunning()
    {
        QFETCH(QString, setup);
        QFETCH(bool, expected);
        PrivateBus bus(
            setup == QLatin1String("activatable") ? QStringList{secretService} : QStringList{});
        QVERIFY(!bus.address().isEmpty());
        const QString address = setup == QLatin1String("no bus")
            ? QStringLiteral("unix:path=") + bus.serviceFolder() + QStringLiteral("/no-socket")
            : bus.address();

        const QString ownerName
            = QStringLiteral("owner-") + QString::fromLatin1(QTest::currentDataTag());
        QDBusConnection owner = QDBusConnection::connectToBus(bus.address(), ownerName);
        if (setup == QLatin1String("owned") || setup == QLatin1String("other")) {
            QVERIFY(owner.isConnected());
            const QString name = setup == QLatin1String("owned")
                ? secretService
                : QStringLiteral("org.example.NotSecrets");
            QVERIFY(owner.registerService(name));
        }
        const QString askerName
            = QStringLiteral("asker-") + QString::fromLatin1(QTest::currentDataTag());
        QDBusConnection asker = QDBusConnection::connectToBus(address, askerName);
        const bool running = await(KeychainSessionStore::serviceRunning(asker));
        QDBusConnection::disconnectFromBus(askerName);
        QDBusConnection::disconnectFromBus(ownerName);
        QCOMPARE(running, expected);
    }

    // Without a secret service every operation fails with a text, promptly, and nothing throws
    // anything but the client's own failure type.
    void storeFailsCleanlyWithoutService_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("read") << "read";
        QTest::newRow("write") << "write";
        QTest::newRow("remove") << "remove";
    }
    void storeFailsCleanlyWithoutService()
    {
        QFETCH(QString, operation);
        QVERIFY(!await(KeychainSessionStore::serviceRunning()));
        KeychainSessionStore store(QStringLiteral("LykoroTest"));
        std::optional<Error> failure;
        try {
            if (operation == QLatin1String("read"))
                failure = failureOf(store.read(QStringLiteral("k")));
            else if (operation == QLatin1String("write"))
                failure = failureOf(store.write(QStringLiteral("k"), QStringLiteral("v")));
            else
                failure = failureOf(store.remove(QStringLiteral("k")));
        } catch (const std::exception &other) {
            QFAIL(other.what());
        }
        QVERIFY(failure.has_value());
        QVERIFY(!failure->text().isEmpty());
    }

    // The store for this desktop sees the bus, finds no secret service on it and keeps the
    // values in the owner-only file instead.
    void automaticStoreFallsBackToTheFile()
    {
        QTemporaryDir dir;
        auto store = makeSessionStore(QStringLiteral("LykoroTest"), dir.path());
        await(store->write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(
            await(store->read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("v")));
        QCOMPARE(
            storedValues(dir.path()).value(QStringLiteral("k")).toString(), QStringLiteral("v"));
        await(store->remove(QStringLiteral("k")));
        QVERIFY(!storedValues(dir.path()).contains(QStringLiteral("k")));
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychain_store.moc"
