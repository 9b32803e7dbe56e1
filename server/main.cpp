// lykoro-server: the local backend as a program of its own.
#include "local_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// These are the two ends of a socket pair used for signals. The handler writes to signalPipe[1],
// and a QSocketNotifier on signalPipe[0] turns that write into a quit on the event loop, so no Qt
// call runs inside the handler. Both ends stay -1 until socketpair fills them in main.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it only does a one-byte write(2), which is async-signal-safe. Its
// result is ignored because nothing useful can be done about a failed write here.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Flushes after each line, so a parent process reading the pipe sees the URL and key as soon as
// they are printed rather than when a buffer fills.
void printLine(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lykoro-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local backend for Lykoro: tables, sign-in with one-time codes, photo storage and "
        "realtime changes on one port. One-time codes are printed here and kept in the "
        "outbox folder of the data folder."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("N"),
        QStringLiteral("54321"));
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
        QStringLiteral("Data folder (created when missing)."), QStringLiteral("D"),
        QStringLiteral("lykoro-data"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
        QStringLiteral("Address to listen on."), QStringLiteral("H"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption uploadOption(QStringLiteral("max-upload-mib"),
        QStringLiteral("Largest accepted upload in MiB."), QStringLiteral("M"),
        QStringLiteral("50"));
    const QCommandLineOption connectionsOption(QStringLiteral("max-connections"),
        QStringLiteral("Connections open at once; more are closed when accepted."),
        QStringLiteral("N"), QString::number(lykoro::server::ServerOptions().maxConnections));
    const QCommandLineOption peerOption(QStringLiteral("max-connections-per-address"),
        QStringLiteral("Connections open at once from one address."), QStringLiteral("N"),
        QString::number(lykoro::server::ServerOptions().maxConnectionsPerPeer));
    const QCommandLineOption maxRowsOption(QStringLiteral("max-rows"),
        QStringLiteral("Most rows one table read answers with, as a hosted project's \"max rows\" "
                       "(0: no cap)."),
        QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption codesOption(QStringLiteral("code-requests-per-address"),
        QStringLiteral("Sign-in codes one client address may ask for in five minutes "
                       "(0: no limit)."),
        QStringLiteral("N"),
        QString::number(lykoro::server::ServerOptions().codeRequestsPerAddress));
    parser.addOptions({portOption, dataOption, hostOption, uploadOption, connectionsOption,
        peerOption, maxRowsOption, codesOption});
    // process() prints help or an error and exits on unknown options. The values stay text, so
    // each one is checked by hand below.
    parser.process(app);

    lykoro::server::ServerOptions options;
    bool ok = false;
    // Defaults to 54321; 0 is accepted and lets the system pick a free port, which baseUrl() then
    // reports. Each failed check below exits with status 2, apart from status 1 for failures at
    // run time.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "lykoro-server: --port must be a number from 0 to 65535\n");
        return 2;
    }
    // Kept as qint64 so the later product with 1024*1024 does not overflow an int; e.g. the
    // default 50 becomes 52,428,800 bytes.
    const qint64 uploadMiB = parser.value(uploadOption).toLongLong(&ok);
    if (!ok || uploadMiB <= 0) {
        std::fprintf(stderr, "lykoro-server: --max-upload-mib must be a positive number\n");
        return 2;
    }
    const int maxConnections = parser.value(connectionsOption).toInt(&ok);
    if (!ok || maxConnections <= 0) {
        std::fprintf(stderr, "lykoro-server: --max-connections must be a positive number\n");
        return 2;
    }
    const int maxPerPeer = parser.value(peerOption).toInt(&ok);
    if (!ok || maxPerPeer <= 0) {
        std::fprintf(
            stderr, "lykoro-server: --max-connections-per-address must be a positive number\n");
        return 2;
    }
    options.maxConnections = maxConnections;
    options.maxConnectionsPerPeer = maxPerPeer;
    // 0 means no cap on rows per table read, so only negatives are refused.
    const qint64 maxRows = parser.value(maxRowsOption).toLongLong(&ok);
    if (!ok || maxRows < 0) {
        std::fprintf(stderr, "lykoro-server: --max-rows must be 0 or a positive number\n");
        return 2;
    }
    // 0 turns the per-address limit on code requests off, so only negatives are refused.
    const int codeRequests = parser.value(codesOption).toInt(&ok);
    if (!ok || codeRequests < 0) {
        std::fprintf(
            stderr, "lykoro-server: --code-requests-per-address must be 0 or a positive number\n");
        return 2;
    }
    options.codeRequestsPerAddress = codeRequests;
    options.port = quint16(port);
    options.maxRows = maxRows;
    options.dataDir = parser.value(dataOption);
    options.host = parser.value(hostOption);
    options.maxUploadBytes = uploadMiB * 1024 * 1024;

    // Created before the server starts, so a signal that arrives during startup is already queued
    // for the loop; a failure here exits with 1 before anything listens.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("lykoro-server: socketpair");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(
        &notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // SA_RESTART makes system calls interrupted by SIGINT or SIGTERM resume instead of failing
    // with EINTR.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    lykoro::server::LocalServer server(options);
    QString error;
    // start() leaves nothing running when it fails, so returning at once needs no cleanup.
    if (!server.start(&error)) {
        std::fprintf(stderr, "lykoro-server: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    printLine(QStringLiteral("Lykoro server listening on %1").arg(server.baseUrl().toString()));
    printLine(QStringLiteral("Publishable key: %1").arg(server.publishableKey()));
    printLine(QStringLiteral("Data folder: %1").arg(server.options().dataDir));

    // exec() returns once a signal has quit the loop; stop() then closes connections and the
    // database before the final line is printed.
    const int result = app.exec();
    server.stop();
    printLine(QStringLiteral("Lykoro server stopped"));
    return result;
}
