// lykoro-seed: fills a local server's data folder with demo discoveries, for trying Lykoro and for
// measuring it. A program of its own beside lykoro-server, because drawing the pictures needs
// QtGui and fonts, which the server itself does without.
#include "demo_plan.h"
#include "demo_seeder.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <cstdio>

namespace {

// Flushes after every line so progress shows at once even when the output is piped, and lines on
// stdout and stderr come out in the order they were written.
void printLine(FILE *stream, const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictures are drawn off screen; no display is needed or used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made after the platform variable is set, since Qt picks the platform when the application is
    // constructed.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lykoro-seed"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fills a Lykoro data folder with demo discoveries by five users: photos of several sizes "
        "and orientations, a few videos, places, tags, likes and comments, published through "
        "the folder's local server as those users. The same count gives the same content. "
        "Refuses a folder whose feed has posts already (exit status 3). When a Lykoro or "
        "lykoro-server runs on the folder, the posts go through that server."));
    parser.addHelpOption();
    // On Linux, for example, this is usually ~/.local/share/lykoro/local-server.
    const QString defaultFolder
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/lykoro/local-server");
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
        QStringLiteral("Data folder (default: Lykoro's own, %1).").arg(defaultFolder),
        QStringLiteral("D"), defaultFolder);
    const QCommandLineOption postsOption(QStringLiteral("posts"),
        QStringLiteral("Number of discoveries (default 300)."), QStringLiteral("N"),
        QStringLiteral("300"));
    parser.addOptions({dataOption, postsOption});
    // Handles --help and unknown options itself, exiting the process.
    parser.process(app);

    bool ok = false;
    // Text that is not a number sets ok to false; "0" parses but fails count < 1. Both give exit
    // status 2.
    const int count = parser.value(postsOption).toInt(&ok);
    if (!ok || count < 1 || count > 5000) {
        printLine(stderr, QStringLiteral("lykoro-seed: --posts must be a number from 1 to 5000"));
        return 2;
    }

    QElapsedTimer timer;
    timer.start();
    const lykoro::seed::DemoPlan plan
        = lykoro::seed::makeDemoPlan(count, QDateTime::currentDateTimeUtc());
    // Blocks until seeding ends; each progress line gets the program's prefix on stdout.
    const lykoro::seed::SeedOutcome outcome
        = lykoro::seed::seedDemoFolder(parser.value(dataOption), plan,
            [](const QString &line) { printLine(stdout, QStringLiteral("lykoro-seed: ") + line); });
    // Exit statuses: 0 seeded, 3 folder already has posts, 1 failed, and 2 (above) for a bad
    // --posts.
    switch (outcome.status) {
    case lykoro::seed::SeedOutcome::Status::Seeded:
        // The time counts plan building too; 12345 ms prints as "12.3 s".
        printLine(stdout,
            QStringLiteral("lykoro-seed: seeded %1 in %2 s")
                .arg(outcome.message)
                .arg(timer.elapsed() / 1000.0, 0, 'f', 1));
        return 0;
    case lykoro::seed::SeedOutcome::Status::AlreadyHasPosts:
        printLine(stderr, QStringLiteral("lykoro-seed: ") + outcome.message);
        return 3;
    case lykoro::seed::SeedOutcome::Status::Failed:
        printLine(stderr,
            QStringLiteral("lykoro-seed: seeding failed: %1\nlykoro-seed: whatever was "
                           "published before that stays in the folder")
                .arg(outcome.message));
        return 1;
    }
    // Reached only for a status outside the three cases above.
    return 1;
}
