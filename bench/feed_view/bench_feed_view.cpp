// Prints how a feed of 300 seeded posts behaves in a 480x780 window, against a list of plain
// rectangles of the same row heights measured in the same run:
//  - time from loading the view to the first frame that shows the filled list (the ListView
//    "feedList" holding every post),
//  - frame times while wheel events scroll the list from the top to the bottom and back (one
//    wheel step per frame; median and 99th percentile, against the 16.7 ms of a 60 Hz display),
//  - peak resident memory.
// The parent seeds a temporary data folder with lykoro-seed, then runs itself once per view in a
// fresh process (so each peak memory is its own): the process starts the folder's local server,
// signs a user in and wires the services as start-up does, and loads the view.
// Usage: bench_feed_view [feed.qml]   (default: StandInFeed.qml beside this file; pass
// FeedScreenHost.qml for the application's feed screen). Needs a display (xvfb-run).
#include "file_session_store.h"
#include "outbox.h"
#include "outside_network.h"
#include "outside_network_factory.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "shared_server.h"
#include "supabase_client.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;

namespace {

constexpr int postCount = 300;
constexpr double displayFrameMs = 1000.0 / 60;
constexpr double kWheelSpeed = 10000; // px/s the list may reach by wheel

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void fail(const QString &why)
{
    std::fprintf(stderr, "bench_feed_view: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::exit(1);
}

// Loads `qml`, waits for the filled list, scrolls it down and up, and prints one RESULT line.
class ScrollRun : public QObject {
public:
    ScrollRun(QQuickView &view, QUrl qml)
        : m_view(view)
        , m_qml(std::move(qml))
    {
        connect(&view, &QQuickWindow::frameSwapped, this, &ScrollRun::onFrame);
        view.installEventFilter(this);
        m_watchdog.setInterval(300);
        connect(&m_watchdog, &QTimer::timeout, this, &ScrollRun::onIdle);
    }

    void start()
    {
        m_clock.start();
        m_view.setSource(m_qml);
        if (m_view.status() != QQuickView::Ready) {
            QStringList errors;
            for (const QQmlError &error : m_view.errors())
                errors.append(error.toString());
            fail(QStringLiteral("cannot load %1:\n%2").arg(m_qml.toString(), errors.join('\n')));
        }
        m_view.show();
        m_watchdog.start();
    }

protected:
    // A frame starts when the window handles its update request: animations advance, the list
    // moves and makes its rows, the scene is synchronised, drawn and swapped.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && m_frameStart < 0)
            m_frameStart = m_clock.nsecsElapsed() / 1e6;
        return QObject::eventFilter(watched, event);
    }

private:
    enum class Phase { Loading, Settling, Down, Up, Done };

    QQuickItem *list()
    {
        if (!m_list && m_view.rootObject())
            m_list = m_view.rootObject()->findChild<QQuickItem *>(QStringLiteral("feedList"));
        return m_list;
    }

    void onFrame()
    {
        const double now = m_clock.nsecsElapsed() / 1e6;
        switch (m_phase) {
        case Phase::Loading:
            if (list() && list()->property("count").toInt() >= postCount) {
                m_filledMs = now;
                m_phase = Phase::Settling;
                // The first thumbnails load; then the scrolling starts.
                QTimer::singleShot(1500, this, [this] {
                    // Faster than the list's own limit (2500 px/s unless it sets one): more rows
                    // to make per frame, and a shorter run.
                    list()->setProperty("maximumFlickVelocity",
                        std::max(list()->property("maximumFlickVelocity").toDouble(), kWheelSpeed));
                    m_phase = Phase::Down;
                    m_lastFrame = -1;
                    wheel();
                });
            }
            break;
        case Phase::Settling:
        case Phase::Done:
            break;
        case Phase::Down:
        case Phase::Up:
            if (m_frameStart >= 0)
                m_frames.push_back(now - m_frameStart);
            if (m_lastFrame >= 0)
                m_intervals.push_back(now - m_lastFrame);
            m_lastFrame = now;
            QTimer::singleShot(0, this, &ScrollRun::wheel);
            break;
        }
        m_frameStart = -1;
        m_watchdog.start();
    }

    // One wheel step towards the end the phase goes to, at the list's middle.
    void wheel()
    {
        if (m_phase == Phase::Down && list()->property("atYEnd").toBool())
            m_phase = Phase::Up;
        if (m_phase == Phase::Up && list()->property("atYBeginning").toBool()) {
            finish();
            return;
        }
        const double y = list()->property("contentY").toDouble();
        m_stuck = std::abs(y - m_lastY) < 0.5 ? m_stuck + 1 : 0;
        m_lastY = y;
        if (m_stuck > 200)
            fail(QStringLiteral("the list does not move on wheel events (contentY %1 of %2)")
                     .arg(y)
                     .arg(list()->property("contentHeight").toDouble()));
        const int step = m_phase == Phase::Down ? -120 : 120;
        const QPointF at(m_view.width() / 2.0, m_view.height() / 2.0);
        QWheelEvent event(at, m_view.mapToGlobal(at), QPoint(), QPoint(0, step), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        // Flickable works out the wheel's speed from the events' times.
        m_lastWheelTime = std::max(m_lastWheelTime + 1, quint64(m_clock.elapsed()));
        event.setTimestamp(m_lastWheelTime);
        QCoreApplication::sendEvent(&m_view, &event);
        ++m_wheelEvents;
    }

    // No frame for a while: nothing changed on screen, so the next step is sent without one.
    void onIdle()
    {
        if (m_phase == Phase::Loading && m_clock.elapsed() > 60000)
            fail(QStringLiteral("no filled list after a minute (rows: %1)")
                     .arg(list() ? list()->property("count").toInt() : -1));
        if (m_phase == Phase::Down || m_phase == Phase::Up) {
            m_lastFrame = -1; // the gap is no frame time
            wheel();
        }
    }

    void finish()
    {
        m_phase = Phase::Done;
        m_watchdog.stop();
        const long slow = std::count_if(
            m_frames.begin(), m_frames.end(), [](double ms) { return ms > displayFrameMs; });
        const QJsonObject result{{"filledMs", m_filledMs}, {"frames", int(m_frames.size())},
            {"wheelEvents", m_wheelEvents}, {"medianMs", percentile(m_frames, 0.5)},
            {"p99Ms", percentile(m_frames, 0.99)},
            {"intervalMedianMs", percentile(m_intervals, 0.5)},
            {"intervalP99Ms", percentile(m_intervals, 0.99)},
            {"slowShare", m_frames.empty() ? 0.0 : double(slow) / double(m_frames.size())},
            {"peakRssMiB", peakRssMiB()}};
        std::printf(
            "RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    QQuickView &m_view;
    QUrl m_qml;
    QElapsedTimer m_clock;
    QTimer m_watchdog;
    QQuickItem *m_list = nullptr;
    Phase m_phase = Phase::Loading;
    double m_filledMs = 0;
    double m_lastFrame = -1;
    double m_frameStart = -1;
    double m_lastY = -1;
    int m_stuck = 0;
    int m_wheelEvents = 0;
    quint64 m_lastWheelTime = 0;
    std::vector<double> m_frames; // busy time of each frame while scrolling
    std::vector<double> m_intervals; // time between frames, paced by the render loop
};

// One view in this process: `--view <qml> <data folder> <e-mail>`.
int runView(const QString &qml, const QString &dataDir, const QString &email)
{
    server::ServerOptions options;
    options.dataDir = dataDir;
    options.printCodes = false;
    options.keepPort = true; // the seeded rows name the seeding server's port
    server::SharedServer server(options);
    QString why;
    if (!server.start(&why))
        fail(why);

    QTemporaryDir sessionDir;
    SupabaseClient client(BackendSettings{server.baseUrl(), server.publishableKey()},
        std::make_unique<FileSessionStore>(sessionDir.path()));
    try {
        QCoro::waitFor(client.initialize());
        QCoro::waitFor(client.auth().signInWithOtp(email));
        QCoro::waitFor(client.auth().verifyOtp(email,
            server::Outbox::latestCode(QDir(dataDir).filePath(QStringLiteral("outbox")), email)));
    } catch (const std::exception &error) {
        fail(QStringLiteral("signing in failed: %1").arg(QString::fromUtf8(error.what())));
    }

    // The services as start-up wires them, and the engine's images through the outside network.
    OutsideNetwork outside;
    OutsideNetworkFactory networkFactory(outside);
    ServiceRegistry registry;
    registry.provide(outside);
    wireServices(registry, client);

    QQuickView view;
    registry.attachTo(view.engine());
    view.engine()->setNetworkAccessManagerFactory(&networkFactory);
    view.engine()->addImportPath(QStringLiteral(":/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 780);
    view.setTitle(QStringLiteral("Lykoro feed benchmark"));
    view.rootContext()->setContextProperty(QStringLiteral("benchPosts"), QVariantList());

    // The stand-in views show the rows the feed would: read as the signed-in user, newest first.
    auto readPosts = [&]() -> QCoro::Task<> {
        const QJsonArray rows = co_await client.from(QStringLiteral("posts"))
                                    .select()
                                    .eq(QStringLiteral("trashed"), false)
                                    .order(QStringLiteral("created_at"), false)
                                    .limit(postCount)
                                    .get();
        QVariantList posts;
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            const QString thumb = row.value(QStringLiteral("thumb_url")).toString();
            posts.append(QVariantMap{{"username", row.value(QStringLiteral("username")).toString()},
                {"caption", row.value(QStringLiteral("caption")).toString()},
                {"thumb",
                    thumb.isEmpty() ? row.value(QStringLiteral("image_url")).toString() : thumb},
                {"video", row.value(QStringLiteral("media_type")).toString() == "video"}});
        }
        view.rootContext()->setContextProperty(QStringLiteral("benchPosts"), posts);
    };

    ScrollRun run(view, QUrl::fromLocalFile(QFileInfo(qml).absoluteFilePath()));
    run.start();
    QCoro::Task<> reading = readPosts();
    return QGuiApplication::exec();
}

struct ViewResult {
    QString name;
    QJsonObject values;
};

ViewResult measure(const QString &name, const QString &qml, const QString &dataDir,
    const QString &email, const QString &cacheDir)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", cacheDir);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--view", qml, dataDir, email});
    child.waitForFinished(600000);
    const QByteArray output = child.readAllStandardOutput();
    const qsizetype at = output.indexOf("RESULT ");
    if (child.exitCode() != 0 || at < 0)
        fail(QStringLiteral("measuring %1 failed").arg(name));
    const QByteArray json = output.mid(at + 7, output.indexOf('\n', at) - at - 7);
    return {name, QJsonDocument::fromJson(json).object()};
}

} // namespace

int main(int argc, char *argv[])
{
    // One thread renders, paced by the work alone: a frame's time is what it costs here, not a
    // wait for the display or the 5 ms idle timer of the window system layer.
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QStringList arguments = app.arguments();

    if (arguments.value(1) == QLatin1String("--view") && arguments.size() == 5)
        return runView(arguments[2], arguments[3], arguments[4]);

    const QString target
        = arguments.size() > 1 ? arguments[1] : QStringLiteral(BENCH_QML_DIR "/StandInFeed.qml");
    QTemporaryDir dir;
    const QString dataDir = dir.filePath(QStringLiteral("data"));
    QElapsedTimer seeding;
    seeding.start();
    QProcess seed;
    seed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    seed.start(QStringLiteral(LYKORO_SEED_PROGRAM),
        {"--data-dir", dataDir, "--posts", QString::number(postCount)});
    if (!seed.waitForFinished(600000) || seed.exitCode() != 0)
        fail(QStringLiteral("seeding failed"));
    std::printf("seeded %d posts in %.1f s\n", postCount, seeding.elapsed() / 1000.0);

    const ViewResult reference = measure(QStringLiteral("plain rectangles"),
        QStringLiteral(BENCH_QML_DIR "/PlainRows.qml"), dataDir,
        QStringLiteral("reference@example.com"), dir.filePath(QStringLiteral("cache-reference")));
    const ViewResult feed = measure(QFileInfo(target).fileName(), target, dataDir,
        QStringLiteral("reader@example.com"), dir.filePath(QStringLiteral("cache-feed")));

    const auto row = [](const ViewResult &r) {
        const QJsonObject &v = r.values;
        std::printf("  %-20s %8.0f ms %7d %8.2f ms %8.2f ms %8.1f %% %8.2f ms %8.1f MiB\n",
            qPrintable(r.name), v["filledMs"].toDouble(), v["frames"].toInt(),
            v["medianMs"].toDouble(), v["p99Ms"].toDouble(), v["slowShare"].toDouble() * 100,
            v["intervalMedianMs"].toDouble(), v["peakRssMiB"].toDouble());
    };
    std::printf("feed of %d posts in 480x780, wheel-scrolled top -> bottom -> top (up to %.0f "
                "px/s)\n",
        postCount, kWheelSpeed);
    std::printf("frame: the work of one frame (update request to swap); interval: between swaps, "
                "paced by the render loop\n");
    std::printf("  %-20s %11s %7s %11s %11s %10s %11s %12s\n", "view", "filled", "frames", "median",
        "p99", "> 16.7 ms", "interval", "peak RSS");
    row(reference);
    row(feed);
    const QJsonObject &f = feed.values;
    const QJsonObject &r = reference.values;
    std::printf("ratios of %s\n", qPrintable(feed.name));
    std::printf("  against plain rectangles: filled %.2f, median frame %.2f, p99 frame %.2f, "
                "peak RSS %.2f\n",
        f["filledMs"].toDouble() / r["filledMs"].toDouble(),
        f["medianMs"].toDouble() / r["medianMs"].toDouble(),
        f["p99Ms"].toDouble() / r["p99Ms"].toDouble(),
        f["peakRssMiB"].toDouble() / r["peakRssMiB"].toDouble());
    std::printf("  against a 16.7 ms display frame: median %.2f, p99 %.2f\n",
        f["medianMs"].toDouble() / displayFrameMs, f["p99Ms"].toDouble() / displayFrameMs);
    return 0;
}
