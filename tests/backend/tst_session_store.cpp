/*
 * Tests FileSessionStore, a store that keeps text values by key in one file under a given folder,
 * and the store that makeSessionStore picks when no session bus is reachable. Each slot uses its
 * own QTemporaryDir. Reads, writes and removes are awaited, and a failed write comes back as an
 * Error through failureOf. modeOf reads the raw permission bits with stat, so the tests can check
 * that the file stays at 0600 and that a folder the store creates is at 0700.
 */
#include "client_test_util.h"

#include <QDir>
#include <QTest>
#include <sys/stat.h>

using namespace lykoro;
using namespace lykoro::test;

namespace {
// Returns the permission bits of path, or -1 when stat fails, so a missing file never equals a
// real mode such as 0600.
int modeOf(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask 07777 also keeps the setuid, setgid and sticky bits, so any of them set would fail
    // the comparison with 0600.
    return int(info.st_mode & 07777);
}
} // namespace

class TestSessionStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // No session bus here: the automatic store must fall back to the file.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    }

    void roundTrip()
    {
        QTemporaryDir dir;
        FileSessionStore store(dir.path() + QStringLiteral("/nested/config"));
        // Reading a key that was never written yields an empty optional, not an error, even before
        // anything has been stored.
        QVERIFY(!await(store.read(QStringLiteral("a"))));
        await(store.write(QStringLiteral("a"), QStringLiteral("{\"x\":\"å\"}")));
        await(store.write(QStringLiteral("b"), QStringLiteral("two")));
        QCOMPARE(await(store.read(QStringLiteral("a"))),
            std::optional<QString>(QStringLiteral("{\"x\":\"å\"}")));
        await(store.write(QStringLiteral("a"), QStringLiteral("one")));
        QCOMPARE(
            await(store.read(QStringLiteral("a"))), std::optional<QString>(QStringLiteral("one")));
        await(store.remove(QStringLiteral("a")));
        // Removing a key that is not there completes without failure.
        await(store.remove(QStringLiteral("never written")));
        QVERIFY(!await(store.read(QStringLiteral("a"))));
        QCOMPARE(
            await(store.read(QStringLiteral("b"))), std::optional<QString>(QStringLiteral("two")));
        // A second store on the same folder sees the same values.
        FileSessionStore again(dir.path() + QStringLiteral("/nested/config"));
        QCOMPARE(
            await(again.read(QStringLiteral("b"))), std::optional<QString>(QStringLiteral("two")));
    }

    // Only the owner may read or write the file, whatever mode it had before; a folder the
    // store creates is the owner's alone too.
    void ownerOnly_data()
    {
        QTest::addColumn<int>("previousMode"); // 0: no file yet
        QTest::newRow("new file") << 0;
        QTest::newRow("world-readable file") << 0644;
        QTest::newRow("everyone's file") << 0666;
    }
    void ownerOnly()
    {
        QFETCH(int, previousMode);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/config");
        FileSessionStore store(folder);
        // In the preset cases the file is created first and given the old mode with chmod, so the
        // write below must tighten it.
        if (previousMode) {
            QDir().mkpath(folder);
            QFile file(store.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{}");
            file.close();
            QVERIFY(::chmod(QFile::encodeName(store.filePath()).constData(), mode_t(previousMode))
                == 0);
        }
        await(store.write(QStringLiteral("secret"), QStringLiteral("refresh-token")));
        QCOMPARE(modeOf(store.filePath()), 0600);
        // The folder mode is checked only when the store created the folder; in the other cases
        // mkpath made it.
        if (!previousMode)
            QCOMPARE(modeOf(folder), 0700);
        await(store.remove(QStringLiteral("secret")));
        // The file must still be at 0600 after the remove.
        QCOMPARE(modeOf(store.filePath()), 0600);
    }

    void damagedFileIsReplaced()
    {
        QTemporaryDir dir;
        FileSessionStore store(dir.path());
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x00\xff not json");
        file.close();
        // Content that cannot be parsed reads as no value instead of failing, and the next write
        // replaces it.
        QVERIFY(!await(store.read(QStringLiteral("a"))));
        await(store.write(QStringLiteral("a"), QStringLiteral("1")));
        QCOMPARE(
            await(store.read(QStringLiteral("a"))), std::optional<QString>(QStringLiteral("1")));
    }

    void unwritableFolderFails()
    {
        QTemporaryDir dir;
        QFile blocker(dir.path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder would have to lie below a regular file, so it cannot be created and the write
        // must fail with a text.
        FileSessionStore store(blocker.fileName() + QStringLiteral("/below"));
        const auto failure = failureOf(store.write(QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY(failure);
        QVERIFY(!failure->text().isEmpty());
    }

    void withoutSecretServiceTheFileIsUsed()
    {
        QTemporaryDir dir;
        // initTestCase pointed the session bus at a socket that does not exist, so this store is
        // expected to use the file under dir.
        auto store = makeSessionStore(QStringLiteral("LykoroTest"), dir.path());
        await(store->write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(
            await(store->read(QStringLiteral("k"))), std::optional<QString>(QStringLiteral("v")));
        const QString path = FileSessionStore(dir.path()).filePath();
        QVERIFY(QFile::exists(path));
        QCOMPARE(modeOf(path), 0600);
        // storedValues reads the same file, showing that the value landed there under its key.
        QCOMPARE(
            storedValues(dir.path()).value(QStringLiteral("k")).toString(), QStringLiteral("v"));
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
