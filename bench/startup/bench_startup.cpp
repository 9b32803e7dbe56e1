// Prints the application's start-up time against an empty Qt Quick window's, measured in the same
// run: from starting the process to the line it prints after its first frame
// (LYKORO_EXIT_AFTER_FIRST_FRAME=1), the programs started in turn, the order rotated every round.
// An empty window of Qt Quick Controls in the Material style is measured as well, to tell the
// controls' own cost from the application's. The application runs on a fresh temporary home,
// settings file and data folder, on its own local server; the first round of each is a warm-up and
// not counted. Usage: bench_startup [rounds]   (default 9; needs a display, e.g. under xvfb-run)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Start {
    double toFirstFrame = 0; // ms, process start to the line, as seen from here
    double insideMain = 0; // ms, the program's own count from main() to the frame
};

std::optional<Start> startOnce(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray output;
    while (process.waitForReadyRead(30000)) {
        output += process.readAllStandardOutput();
        const qsizetype at = output.indexOf("first frame: ");
        const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
        if (end < 0)
            continue;
        Start start;
        start.toFirstFrame = timer.nsecsElapsed() / 1e6;
        start.insideMain = output.mid(at + 13, end - at - 13).split(' ').value(0).toDouble();
        process.waitForFinished(10000);
        return start;
    }
    std::fprintf(stderr, "bench_startup: %s printed no first frame:\n%s\n", qPrintable(program),
        output.constData());
    process.kill();
    process.waitForFinished();
    return std::nullopt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QFile config(home.filePath("lykoro.conf"));
    config.open(QIODevice::WriteOnly);
    config.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("LYKORO_EXIT_AFTER_FIRST_FRAME", "1");
    const QStringList appArguments{
        "--config", config.fileName(), "--data-dir", home.filePath("local-server")};

    // The application, the empty window and the empty Controls window, in a rotating order.
    struct Program {
        const char *name;
        QString path;
        QStringList arguments;
        std::vector<double> toFirstFrame;
        std::vector<double> insideMain;
    };
    std::vector<Program> programs{{"lykoro", LYKORO_PROGRAM, appArguments, {}, {}},
        {"empty Quick window", EMPTY_WINDOW_PROGRAM, {}, {}, {}},
        {"empty Controls window", EMPTY_WINDOW_PROGRAM, {"--controls"}, {}, {}}};
    const size_t count = programs.size();
    for (int round = 0; round <= rounds; ++round) {
        for (size_t turn = 0; turn < count; ++turn) {
            Program &program = programs[(size_t(round) + turn) % count];
            const std::optional<Start> start
                = startOnce(program.path, program.arguments, environment);
            if (!start)
                return 1;
            if (round == 0)
                continue; // warm-up: the application creates its data folder and keys
            program.toFirstFrame.push_back(start->toFirstFrame);
            program.insideMain.push_back(start->insideMain);
        }
    }
    std::printf(
        "start to first frame, median of %d runs each (process start to the printed line)\n",
        rounds);
    for (const Program &program : programs)
        std::printf("  %-22s %7.1f ms  (from main: %.1f ms)\n", program.name,
            median(program.toFirstFrame), median(program.insideMain));
    std::printf("  ratio lykoro / empty Quick window     %5.2f  (target <= 1.3)\n"
                "  ratio lykoro / empty Controls window  %5.2f\n",
        median(programs[0].toFirstFrame) / median(programs[1].toFirstFrame),
        median(programs[0].toFirstFrame) / median(programs[2].toFirstFrame));
    return 0;
}
