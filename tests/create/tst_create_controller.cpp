/*
 * Tests the new-post form controller end to end, against a local server reached through a relay
 * that records requests, with a fake position source and a web fixture that answers place lookups.
 * Each test builds a fresh service registry in init, drives the controller's awaited tasks (pick,
 * paste, locate, post), and then checks its properties, the signals counted by spies, the rows
 * read back from the server and the requests the relay saw. cleanup drops the services before the
 * network and fixture they hold. Tests that wire their own client reset the services through a
 * scope guard before that client goes. PoolHold stalls the global thread pool so that close() can
 * run before background work ends.
 */
#include "create_post_screen.h"
#include "exif_fixture.h"
#include "feed_test_support.h"
#include "http_client.h"
#include "image_prep.h"
#include "location_helper.h"
#include "outside_network.h"
#include "photo_position.h"
#include "position_source.h"
#include "profile_service.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "test_images.h"
#include "web_fixture.h"
#include "wire_recorder.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlExtensionPlugin>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

// Links the statically built QML plugin into the test binary so that its types are registered.
Q_IMPORT_QML_PLUGIN(LykoroPlugin)

using namespace lykoro;
using namespace lykoro::test;

namespace {

// A location service whose answer the test sets; the answer comes on the next turn of the
// event loop, as from a platform.
class FakePositions : public PositionSource {
public:
    // Read by isServiceEnabled; the location tests turn it off to make getLocationTask end with
    // its no-position message.
    bool serviceOn = true;
    // False: the platform answers, but with no position.
    bool delivers = true;
    // Captured by value when a request is made, so changing it later does not affect a request
    // that is still pending.
    QGeoCoordinate position{59.3293, 18.0686};
    int requests = 0;

    // Answers at once from serviceOn, but still through the coroutine, as a platform call would.
    QCoro::Task<bool> isServiceEnabled() override { co_return serviceOn; }
    // Permission is always granted while in use, so the permission steps never stop a location
    // request in these tests.
    QCoro::Task<LocationPermission> checkPermission() override
    {
        co_return LocationPermission::WhileInUse;
    }
    QCoro::Task<LocationPermission> requestPermission() override
    {
        co_return LocationPermission::WhileInUse;
    }
    // The request finishes on the next event-loop turn, so the caller gets it back and can connect
    // to it before it finishes.
    std::unique_ptr<PositionRequest> requestPosition() override
    {
        ++requests;
        auto request = std::make_unique<PositionRequest>();
        // The request is the timer's context object: if the caller destroys the request first, Qt
        // drops the queued call, so raw never points to a freed request.
        QTimer::singleShot(
            0, request.get(), [raw = request.get(), at = position] { raw->finish(at); });
        return request;
    }
};

// Used both for the success answer and for the status 500 answer that makes a lookup fail.
FixtureAnswer json(int status, const QByteArray &body)
{
    FixtureAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = body;
    return answer;
}

// Keeps every thread of the global pool busy while it lives, so that work handed to the pool
// waits: what a test does meanwhile happens before that work ends.
class PoolHold {
public:
    // Starts one blocking job per pool thread. Each job reports that it started and then waits on
    // the gate until the destructor opens it.
    PoolHold()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([this] {
                m_started.release();
                m_gate.acquire();
                m_left.release();
            });
        // Returns only once every job is running, so from here every pool thread is taken.
        m_started.acquire(m_threads);
    }
    ~PoolHold()
    {
        // One release per job, then one wait per job until each has left its acquire().
        m_gate.release(m_threads);
        // The semaphores must outlive every wait on them: a worker still inside acquire() on a
        // destroyed semaphore may never wake, and the pool loses that thread for good.
        m_left.acquire(m_threads);
    }

private:
    // Recorded at construction, so the destructor opens the gate for exactly as many jobs as were
    // started.
    int m_threads = 0;
    QSemaphore m_started;
    QSemaphore m_gate;
    QSemaphore m_left;
};

// The reverse-geocoding answer the fixture gives by default; the tests expect the form to turn it
// into "Sigtuna, Stockholms län", built from town and county rather than display_name.
const QByteArray sigtuna
    = R"({"display_name":"Sigtuna, Sverige","address":{"town":"Sigtuna","county":"Stockholms län"}})";

// The object name of a public storage address ("{user}/{ms}.jpg").
QString objectNameOf(const QString &address)
{
    // For example, ".../storage/v1/object/public/photos/u1/17.jpg" gives "u1/17.jpg". Without the
    // marker the result is empty, so the suffix checks that use it fail.
    const QString marker = QStringLiteral("/storage/v1/object/public/photos/");
    const qsizetype at = address.indexOf(marker);
    return at < 0 ? QString() : address.mid(at + marker.size());
}

} // namespace

// The new-discovery form against the real local server (through a relay that records every
// request), with a fake location service and a local web fixture for the place lookup.
class TestCreateController : public QObject {
    Q_OBJECT

private:
    // The local database and storage server; initTestCase stops the run if it is not running.
    TestServer m_server;
    // A plain client for fetching published objects by their public address.
    HttpClient m_http;
    // The relay between the clients and the server, which keeps every request it passes on.
    std::unique_ptr<WireRecorder> m_wire;
    // Holds the files the tests pick, drop or leave missing.
    QTemporaryDir m_files;
    QTemporaryDir m_cache;
    // The shared signed-in user, whose client is wired in init and used by most tests.
    std::unique_ptr<SignedInClient> m_anna;
    // Per test: the services, the place lookup's fixture and the location service.
    std::unique_ptr<WebFixture> m_web;
    std::unique_ptr<OutsideNetwork> m_network;
    std::unique_ptr<ServiceRegistry> m_services;
    // Points into the LocationHelper that the registry owns, so it is valid only while m_services
    // lives. It is set when the factory runs.
    FakePositions *m_positions = nullptr;
    // Gives each publish row its own user and name.
    int m_users = 0;

    // Services for `client`, wired as start-up wires them, with the location helper on fakes.
    void wire(SupabaseClient &client)
    {
        // Replaces any earlier registry, so each call starts with services that share no state
        // with the last test.
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, client);
        OutsideNetworkOptions options;
        options.cacheDirectory = m_cache.path();
        m_network = std::make_unique<OutsideNetwork>(options);
        // Replaces the wired LocationHelper with one built on the fake positions, using the web
        // fixture's address as the lookup base.
        m_services->add<LocationHelper>([this](ServiceRegistry &) {
            auto positions = std::make_unique<FakePositions>();
            m_positions = positions.get();
            return std::make_unique<LocationHelper>(
                *m_network, m_web->url(QString()), std::move(positions));
        });
        // Forces the factory to run now, so m_positions is set before a test changes it.
        m_services->get<LocationHelper>();
    }

    // A file in the test's folder holding `bytes`; its address.
    QUrl file(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(m_files.path()).filePath(name);
        QFile out(path);
        // A failed open or a short write stops the run, so no test goes on with a partial file.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return QUrl::fromLocalFile(path);
    }

    // Anna's newest post row, as she reads it.
    QJsonObject newestPost(const QString &token, const QString &userId)
    {
        // Newest by created_at, one row, filtered to this user and read with that user's token. No
        // row gives an empty object, so the comparisons fail instead of crashing.
        const QJsonArray rows = readRows(m_server, token, QStringLiteral("posts"),
            "select=*&order=created_at.desc&limit=1&user_id=eq." + userId);
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    }
    int postCount(const QString &token, const QString &userId)
    {
        // Asks only for ids, since only the number of rows matters.
        return int(
            readRows(m_server, token, QStringLiteral("posts"), "select=id&user_id=eq." + userId)
                .size());
    }
    QList<RecordedRequest> writes() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &request : m_wire->requests()) {
            // Sign-in and token traffic under /auth/ is left out, so only data and storage changes
            // count as writes.
            if (request.method != "GET" && !request.path().startsWith("/auth/"))
                out << request;
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        QVERIFY(m_files.isValid() && m_cache.isValid());
        // Clients are given the relay's address rather than the server's, so every request they
        // send is recorded.
        m_wire = std::make_unique<WireRecorder>(m_server.baseUrl());
        m_anna = std::make_unique<SignedInClient>(
            m_server, m_wire->baseUrl(), QStringLiteral("anna@example.com"));
        // An empty id means sign-in failed, and every later test would fail for that reason.
        QVERIFY(!m_anna->userId.isEmpty());
    }

    void init()
    {
        // A fresh fixture per test with the default lookup answer; tests may replace its handler
        // before they act.
        m_web = std::make_unique<WebFixture>();
        m_web->handler = [](const ReceivedRequest &) { return json(200, sigtuna); };
        wire(*m_anna->client);
        // Drops requests made while wiring, so a test sees only its own.
        m_wire->clear();
    }

    void cleanup()
    {
        // Services first, since the LocationHelper refers to the network and uses the fixture's
        // address; then the network, then the fixture.
        m_services.reset();
        m_network.reset();
        m_web.reset();
        // Keeps a picture copied by one test from being pasted in the next.
        QGuiApplication::clipboard()->clear();
    }

    void cleanupTestCase()
    {
        // The services go before the shared client they were wired to.
        m_services.reset();
        m_anna.reset();
    }

    // A photo and videos of each kind, published end to end as the form collects them: the
    // objects as chosen (a photo prepared, a video unchanged under its extension), the row with
    // every input, and the page asked to close.
    void publish_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("withProfile");

        // A short header followed by filler. Videos are uploaded unchanged, so the stored bytes
        // can be compared exactly.
        const QByteArray video
            = QByteArray::fromHex("0000001c667479706d703432") + QByteArray(4000, 'v');
        // The photo carries a position, so the test can check that the published versions do not.
        QTest::newRow("photo with a position, by a named user")
            << "berg.JPG" << withGps(gradientJpeg(2000, 1500)) << false << "" << true;
        QTest::newRow("photo without a profile")
            << "sten.png" << encodeImage(gradientImage(300, 200), "png") << false << "" << false;
        // A .MOV file is expected under the mp4 extension; "trip.final.webm" shows that only the
        // last suffix counts.
        QTest::newRow("video .MOV") << "CLIP.MOV" << video << true << "mp4" << true;
        QTest::newRow("video .webm") << "trip.final.webm" << video << true << "webm" << false;
    }
    void publish()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isVideo);
        QFETCH(QString, extension);
        QFETCH(bool, withProfile);

        // A user of its own, with or without a name.
        SignedInClient user(m_server, m_wire->baseUrl(),
            QStringLiteral("publicerare%1@example.com").arg(++m_users));
        wire(*user.client);
        // The services go before the client they were wired to.
        const auto unwire = qScopeGuard([this] { m_services.reset(); });
        const QString name = QStringLiteral("Publicerare_%1").arg(m_users);
        // Without a claimed name, the row is expected to carry the username "okänd".
        if (withProfile)
            await(m_services->get<ProfileService>().claim(name));

        CreatePostController form(*m_services);
        QSignalSpy closing(&form, &CreatePostController::closeRequested);
        const QUrl chosen = file(fileName, bytes);
        if (isVideo)
            await(form.pickVideoTask(chosen.toLocalFile()));
        else
            await(form.pickImageTask(chosen.toLocalFile()));
        // The pick succeeded: no message, and the media held is exactly the file's bytes.
        QCOMPARE(form.message(), QString());
        QVERIFY(form.hasMedia());
        QCOMPARE(form.isVideo(), isVideo);
        QCOMPARE(form.mediaBytes(), bytes);

        // Leading spaces and the trailing newline are expected to be trimmed in the row.
        form.setCaption(QStringLiteral("  Utsikt från berget\n"));
        form.setTagInput(QStringLiteral("natur"));
        // Without an argument, the tag comes from the tag input. With one, spaces and the trailing
        // comma are dropped: "  Viking, " becomes "Viking".
        form.addTag();
        form.addTag(QStringLiteral("  Viking, "));
        QCOMPARE(form.tags(), (QStringList{"natur", "Viking"}));
        // The fake position and the fixture answer fill in both the coordinates and the place
        // text; the place is then typed over.
        await(form.getLocationTask());
        QVERIFY(form.hasPosition());
        QCOMPARE(form.placeText(), QStringLiteral("Sigtuna, Stockholms län"));
        form.setPlaceText(QStringLiteral(" Sigtuna kyrka "));

        // Leaves only the publication's own requests in the relay.
        m_wire->clear();
        await(form.postTask());
        QCOMPARE(form.message(), QString());
        QCOMPARE(closing.count(), 1);
        QVERIFY(form.publishing()); // the page goes; nothing resets it

        const QJsonObject row = newestPost(user.token, user.userId);
        // The name is read when posting, so the row carries the profile name or the fallback.
        QCOMPARE(row.value("username").toString(), withProfile ? name : QStringLiteral("okänd"));
        QCOMPARE(row.value("caption").toString(), QStringLiteral("Utsikt från berget"));
        QCOMPARE(row.value("tags").toArray(), (QJsonArray{"natur", "Viking"}));
        QCOMPARE(row.value("place_name").toString(), QStringLiteral("Sigtuna kyrka"));
        QCOMPARE(row.value("latitude").toDouble(), 59.3293);
        QCOMPARE(row.value("longitude").toDouble(), 18.0686);
        QCOMPARE(row.value("media_type").toString(), isVideo ? "video" : "image");
        // The default of true makes a missing field fail the check instead of passing.
        QCOMPARE(row.value("trashed").toBool(true), false);

        const QString image = objectNameOf(row.value("image_url").toString());
        // Fetched with the plain client and no token, so the object must be readable at its public
        // address.
        const HttpResult stored = m_http.send("GET", QUrl(row.value("image_url").toString()));
        QCOMPARE(stored.status, 200);
        // A video keeps its extension and its content type, has no thumbnail and is stored byte
        // for byte; nothing more is checked for it.
        if (isVideo) {
            QVERIFY2(image.endsWith("." + extension), qPrintable(image));
            QVERIFY(row.value("thumb_url").isNull());
            QCOMPARE(stored.body, bytes);
            QCOMPARE(stored.header("content-type"), ("video/" + extension).toUtf8());
            return;
        }
        QVERIFY2(image.endsWith(".jpg"), qPrintable(image));
        const HttpResult thumb = m_http.send("GET", QUrl(row.value("thumb_url").toString()));
        QCOMPARE(thumb.status, 200);
        // The published versions are new JPEGs, without the picked file's position.
        for (const QByteArray &object : {stored.body, thumb.body}) {
            QCOMPARE(stored.header("content-type"), QByteArray("image/jpeg"));
            // 0xe1 is the JPEG APP1 marker, the segment where EXIF data sits.
            QVERIFY(!jpegMarkers(object).contains(0xe1));
            QVERIFY(!photoPosition(object));
        }
        const QImage picked = decodeImage(bytes);
        // Widths are only ever capped, never enlarged: the 2000-wide photo is cut to the cap,
        // while a picture narrower than the cap keeps its width.
        QCOMPARE(decodeImage(stored.body).width(), qMin(picked.width(), fullPhotoWidth));
        QCOMPARE(decodeImage(thumb.body).width(), qMin(picked.width(), thumbWidth));
    }

    // Publishing with nothing chosen asks for media and sends nothing.
    void publishWithoutMedia()
    {
        // Uses the shared user's services from init.
        CreatePostController form(*m_services);
        QSignalSpy closing(&form, &CreatePostController::closeRequested);
        form.setCaption(QStringLiteral("bara text"));
        await(form.postTask());
        QCOMPARE(form.message(), QStringLiteral("Välj ett foto eller en video först"));
        QVERIFY(!form.publishing());
        QCOMPARE(closing.count(), 0);
        // Not even a read is sent: the check for media comes before any network work.
        QVERIFY(m_wire->requests().isEmpty());
        QCOMPARE(form.caption(), QStringLiteral("bara text"));
    }

    // A failed publication says why, stays open and keeps every input for another try.
    void publishFailureKeepsInputs_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("message");
        // Without a session, the reason is expected in full after the prefix.
        QTest::newRow("signed out") << false << "Kunde inte publicera: Inte inloggad";
        // With storage cut off, the reason's wording is not fixed, so only the prefix is compared,
        // and a later check requires some reason after it.
        QTest::newRow("upload cut off") << true << "Kunde inte publicera: ";
    }
    void publishFailureKeepsInputs()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, message);
        QTemporaryDir store;
        // A client with its own empty store, so no saved session is loaded and it stays signed
        // out.
        std::unique_ptr<SupabaseClient> nobody
            = makeClient(m_wire->baseUrl(), m_server.publishableKey(), store.path());
        await(nobody->initialize());
        const auto unwire = qScopeGuard([this] { m_services.reset(); });
        // Signed out: the services are wired to the client without a session. Signed in: the
        // shared user's services stay, and the relay cuts every storage request instead.
        if (!signedIn)
            wire(*nobody);
        else
            m_wire->cutRequestsTo(
                [](const QByteArray &target) { return target.startsWith("/storage/"); });
        // Restores the relay even when a check fails, so later tests are not cut off.
        const auto uncut = qScopeGuard([this] { m_wire->cutRequestsTo({}); });

        CreatePostController form(*m_services);
        QSignalSpy closing(&form, &CreatePostController::closeRequested);
        const QByteArray photo = gradientJpeg(320, 240);
        await(form.pickImageTask(file("f.jpg", photo).toLocalFile()));
        form.setCaption(QStringLiteral("Bildtext"));
        form.addTag(QStringLiteral("sten"));
        form.setPlaceText(QStringLiteral("Birka"));
        await(form.getLocationTask());
        // Counted with the shared user's token; the same count afterwards shows no row was added.
        const int before = postCount(m_anna->token, m_anna->userId);
        m_wire->clear();

        await(form.postTask());
        QVERIFY2(form.message().startsWith(message), qPrintable(form.message()));
        QVERIFY(form.message().size() > QStringLiteral("Kunde inte publicera: ").size());
        QVERIFY(!form.publishing());
        QCOMPARE(closing.count(), 0);
        QCOMPARE(form.mediaBytes(), photo);
        QCOMPARE(form.caption(), QStringLiteral("Bildtext"));
        QCOMPARE(form.tags(), QStringList{"sten"});
        // The position request ran after "Birka" was typed and replaced it with the looked-up
        // name, which the failure keeps.
        QCOMPARE(form.placeText(), QStringLiteral("Sigtuna, Stockholms län"));
        QVERIFY(form.hasPosition());
        QCOMPARE(postCount(m_anna->token, m_anna->userId), before);
        // Signed out, nothing is written at all, not even an upload.
        if (!signedIn)
            QVERIFY(writes().isEmpty());
    }

    // Closing the page while a publication runs: the publication goes on, the page hears
    // nothing of it (no message, no state change, no close request).
    void closeDuringPublish_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::addColumn<bool>("fails");
        QTest::newRow("closed, published") << false << false;
        QTest::newRow("closed, failed") << false << true;
        QTest::newRow("destroyed, published") << true << false;
        QTest::newRow("destroyed, failed") << true << true;
    }
    void closeDuringPublish()
    {
        QFETCH(bool, destroyed);
        QFETCH(bool, fails);
        // Cuts only the row insert, so the upload goes through and the publication fails
        // afterwards.
        if (fails)
            m_wire->cutRequestsTo(
                [](const QByteArray &target) { return target.startsWith("/rest/v1/posts"); });
        const auto uncut = qScopeGuard([this] { m_wire->cutRequestsTo({}); });
        // Held by a unique_ptr so that the destroyed rows can delete the form while its
        // publication runs.
        auto form = std::make_unique<CreatePostController>(*m_services);
        // Becomes null when the form is deleted, which the destroyed rows check.
        QPointer<CreatePostController> watched(form.get());
        QSignalSpy closing(form.get(), &CreatePostController::closeRequested);
        QSignalSpy changes(form.get(), &CreatePostController::publishingChanged);
        QSignalSpy messages(form.get(), &CreatePostController::messageChanged);
        await(form->pickImageTask(file("c.jpg", gradientJpeg(320, 240)).toLocalFile()));
        const QString caption = QStringLiteral("stängd %1").arg(QTest::currentDataTag());
        form->setCaption(caption);
        // Drops messages from picking, so only those after closing are counted.
        messages.clear();

        // Started but not awaited: publishing turns on before the task first suspends, and the
        // page can close while it runs.
        QCoro::Task<> running = form->postTask();
        QVERIFY(form->publishing());
        QCOMPARE(changes.count(), 1);
        if (destroyed)
            form.reset();
        else
            form->close();
        // The task is awaited even after its form is deleted; it must run to its end without
        // touching the form.
        await(std::move(running));

        if (!destroyed) {
            // Publishing stays on, and no further state change, message or close request arrives.
            QVERIFY(form->publishing());
            QCOMPARE(form->message(), QString());
            QCOMPARE(changes.count(), 1);
            QCOMPARE(messages.count(), 0);
            QCOMPARE(closing.count(), 0);
        } else {
            QVERIFY(!watched);
        }
        // The publication itself was not called off.
        const QJsonObject newest = newestPost(m_anna->token, m_anna->userId);
        // The caption holds this row's data tag, so an earlier row cannot match; it is found
        // exactly when the insert was not cut.
        QCOMPARE(newest.value("caption").toString() == caption, !fails);
    }

    // A chosen file that cannot be had says why; the media chosen before stays.
    void pickFailures_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: no such file
        QTest::addColumn<QString>("message");
        QTest::newRow("photo missing") << false << "borta.jpg" << QByteArray()
                                       << "Kunde inte hämta bilden: borta.jpg kunde inte öppnas";
        QTest::newRow("photo that is no picture")
            << false << "text.jpg" << QByteArray("inte en bild")
            << "Kunde inte hämta bilden: filen är ingen bild som kan visas";
        QTest::newRow("photo empty")
            << false << "tom.png" << QByteArray("") << "Kunde inte hämta bilden: tom.png är tom";
        QTest::newRow("video missing") << true << "borta.mp4" << QByteArray()
                                       << "Kunde inte hämta videon: borta.mp4 kunde inte öppnas";
        QTest::newRow("video empty")
            << true << "tom.mp4" << QByteArray("") << "Kunde inte hämta videon: tom.mp4 är tom";
    }
    void pickFailures()
    {
        QFETCH(bool, video);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        CreatePostController form(*m_services);
        // Makes the earlier photo produce a preview, which must still be there after the failed
        // pick.
        form.setPreviewSide(64);
        const QByteArray earlier = gradientJpeg(64, 48);
        await(form.pickImageTask(file("earlier.jpg", earlier).toLocalFile()));
        // A null content gives a path with no file behind it; an empty but non-null content writes
        // a file of zero bytes.
        const QString path = content.isNull() ? QDir(m_files.path()).filePath(name)
                                              : file(name, content).toLocalFile();
        await(video ? form.pickVideoTask(path) : form.pickImageTask(path));
        // Compared by prefix, so any detail after the expected reason is allowed.
        QVERIFY2(form.message().startsWith(message), qPrintable(form.message()));
        QCOMPARE(form.mediaBytes(), earlier);
        QVERIFY(!form.isVideo());
        QVERIFY(!form.preview().isNull());
    }

    // A later choice replaces the earlier one and clears the message; the video extension
    // follows the file's name.
    void choiceReplacesChoice()
    {
        CreatePostController form(*m_services);
        // Posting with nothing chosen leaves a message for the next pick to clear.
        await(form.postTask());
        QVERIFY(!form.message().isEmpty());
        const QByteArray video("video bytes");
        await(form.pickVideoTask(file("Resa.WEBM", video).toLocalFile()));
        QCOMPARE(form.message(), QString());
        QVERIFY(form.isVideo());
        // The extension is lowercased: "Resa.WEBM" gives "webm".
        QCOMPARE(form.videoExtension(), QStringLiteral("webm"));
        // A video gives no preview image.
        QVERIFY(form.preview().isNull());
        const QByteArray photo = gradientJpeg(64, 48);
        await(form.pickImageTask(file("p.jpg", photo).toLocalFile()));
        QVERIFY(!form.isVideo());
        QCOMPARE(form.mediaBytes(), photo);
        await(form.pickVideoTask(file("CLIP.MOV", video).toLocalFile()));
        // A .MOV file again maps to mp4.
        QCOMPARE(form.videoExtension(), QStringLiteral("mp4"));
    }

    // The preview is decoded only as large as the square needs, upright, never at full size.
    void previewSize_data()
    {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<int>("side");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<QSize>("atHalf");
        // The short side fits the square and the long side scales and rounds up: 2000x1500 at 256
        // gives 2000*256/1500 = 341.3, so 342x256; at 128 it gives 170.7, so 171x128.
        QTest::newRow("landscape")
            << gradientJpeg(2000, 1500) << 256 << QSize(342, 256) << QSize(171, 128);
        QTest::newRow("portrait") << gradientJpeg(1500, 2000) << 256 << QSize(256, 342)
                                  << QSize(128, 171);
        // Orientation 6 turns the stored 2000x1500 picture upright as 1500x2000, so the size comes
        // out as in the portrait row.
        QTest::newRow("turned by its orientation") << withOrientation(gradientJpeg(2000, 1500), 6)
                                                   << 256 << QSize(256, 342) << QSize(128, 171);
        // A picture smaller than the square is never enlarged and keeps 100x80 at both sizes.
        QTest::newRow("smaller than the square")
            << gradientJpeg(100, 80) << 256 << QSize(100, 80) << QSize(100, 80);
        // For 1024x512 at 128, the short side 512 becomes 128 and the long side 256; at 64 the
        // size is 128x64.
        QTest::newRow("PNG") << encodeImage(gradientImage(1024, 512), "png") << 128
                             << QSize(256, 128) << QSize(128, 64);
    }
    void previewSize()
    {
        QFETCH(QByteArray, photo);
        QFETCH(int, side);
        QFETCH(QSize, expected);
        QFETCH(QSize, atHalf);
        CreatePostController form(*m_services);
        form.setPreviewSide(side);
        await(form.pickImageTask(file("preview.jpg", photo).toLocalFile()));
        QCOMPARE(form.preview().size(), expected);
        // A new size of the square decodes again, at that size.
        QSignalSpy previews(&form, &CreatePostController::previewChanged);
        form.setPreviewSide(side / 2);
        // Decoding again happens later, so the test waits for the previewChanged signal before
        // checking the size.
        QTRY_COMPARE(previews.count(), 1);
        QCOMPARE(form.preview().size(), atHalf);
    }

    // The position: no position is a message and keeps earlier coordinates; a position
    // without a name leaves the typed place; success clears no earlier message.
    void location_data()
    {
        QTest::addColumn<bool>("serviceOn");
        QTest::addColumn<QByteArray>("answer"); // empty: status 500
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("message");
        // A successful position keeps the message left by the earlier post attempt.
        QTest::newRow("named") << true << sigtuna << "Sigtuna, Stockholms län"
                               << "Välj ett foto eller en video först";
        QTest::newRow("no name found") << true << QByteArray() << "typed"
                                       << "Välj ett foto eller en video först";
        QTest::newRow("empty name") << true << QByteArray(R"({"display_name":""})") << "typed"
                                    << "Välj ett foto eller en video först";
        // With the service off there is no position: the typed place stays and the message
        // replaces the earlier one.
        QTest::newRow("no position") << false << sigtuna << "typed"
                                     << "Kunde inte hämta plats (behörighet av?)";
    }
    void location()
    {
        QFETCH(bool, serviceOn);
        QFETCH(QByteArray, answer);
        QFETCH(QString, place);
        QFETCH(QString, message);
        m_web->handler = [answer](const ReceivedRequest &) {
            // An empty answer makes the lookup fail with status 500, so the place name is missing.
            return answer.isEmpty() ? json(500, "{}") : json(200, answer);
        };
        CreatePostController form(*m_services);
        await(form.postTask()); // a message to keep
        form.setPlaceText(QStringLiteral("typed"));
        m_positions->serviceOn = serviceOn;
        QSignalSpy locating(&form, &CreatePostController::locatingChanged);
        await(form.getLocationTask());
        // Turned on when the request starts and off when it ends, whatever the outcome.
        QCOMPARE(locating.count(), 2);
        QVERIFY(!form.locating());
        QCOMPARE(form.placeText(), place);
        QCOMPARE(form.message(), message);
        QCOMPARE(form.hasPosition(), serviceOn);
        if (serviceOn) {
            QCOMPARE(form.latitude(), 59.3293);
            QCOMPARE(form.longitude(), 18.0686);
        }

        // Coordinates fetched earlier stay when a later request finds none.
        m_positions->serviceOn = true;
        await(form.getLocationTask());
        m_positions->serviceOn = false;
        await(form.getLocationTask());
        QCOMPARE(form.message(), QStringLiteral("Kunde inte hämta plats (behörighet av?)"));
        QVERIFY(form.hasPosition());
        QCOMPARE(form.latitude(), 59.3293);
    }

    // Whatever finishes after the page closed changes nothing: a pick, a position, a lookup.
    void lateAnswersAfterClose_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("photo") << "photo";
        QTest::newRow("photo that fails") << "bad photo";
        QTest::newRow("video") << "video";
        QTest::newRow("position") << "position";
        QTest::newRow("no position") << "no position";
        QTest::newRow("paste") << "paste";
    }
    void lateAnswersAfterClose()
    {
        QFETCH(QString, action);
        CreatePostController form(*m_services);
        form.setPlaceText(QStringLiteral("typed"));
        // Gives the paste row a picture to paste.
        QGuiApplication::clipboard()->setImage(gradientImage(40, 30));
        m_positions->delivers = action != QLatin1String("no position");
        QSignalSpy media(&form, &CreatePostController::mediaChanged);
        QSignalSpy messages(&form, &CreatePostController::messageChanged);
        QSignalSpy positions(&form, &CreatePostController::positionChanged);

        const QUrl photo = file("late.jpg", gradientJpeg(64, 48));
        const QUrl video = file("late.mp4", "v");
        // Keeps every pool thread busy, so work the tasks hand to the pool cannot end before
        // close() runs.
        auto hold = std::make_unique<PoolHold>();
        // The two position rows both run getLocationTask.
        QCoro::Task<> running = action == QLatin1String("photo")
            ? form.pickImageTask(photo.toLocalFile())
            : action == QLatin1String("bad photo")
            ? form.pickImageTask(QDir(m_files.path()).filePath("none.jpg"))
            : action == QLatin1String("video") ? form.pickVideoTask(video.toLocalFile())
            : action == QLatin1String("paste") ? form.pasteImageTask()
                                               : form.getLocationTask();
        // Whatever locating was at close must not change when the late answer comes.
        const bool locating = form.locating();
        form.close();
        // Releases the pool after closing, so the pending work finishes on a closed form.
        hold.reset();
        await(std::move(running));
        QVERIFY(form.isClosed());
        QCOMPARE(media.count(), 0);
        QCOMPARE(messages.count(), 0);
        QCOMPARE(positions.count(), 0);
        // Not even the successful photo and video rows leave media behind.
        QVERIFY(!form.hasMedia());
        QCOMPARE(form.placeText(), QStringLiteral("typed"));
        QCOMPARE(form.locating(), locating);
    }

    // A photo that carries its position offers it, with the place looked up; nothing is used
    // until asked. Other media takes the offer away.
    void photoPlaceOffer_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: status 500
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("place");
        QTest::newRow("place found") << sigtuna << "Fotot har en plats: Sigtuna, Stockholms län"
                                     << "Sigtuna, Stockholms län";
        // When the lookup fails, the offer shows the coordinates, and using it leaves the typed
        // place as it was.
        QTest::newRow("lookup failed") << QByteArray() << "Fotot har en plats: 59.3293, 18.06864"
                                       << "typed";
    }
    void photoPlaceOffer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, offer);
        QFETCH(QString, place);
        m_web->handler = [answer](const ReceivedRequest &) {
            return answer.isEmpty() ? json(500, "{}") : json(200, answer);
        };
        CreatePostController form(*m_services);
        form.setPlaceText(QStringLiteral("typed"));
        await(form.pickImageTask(file("gps.jpg", withGps(gradientJpeg(320, 240))).toLocalFile()));
        // The offer is there as soon as the pick returns; the lookup runs afterwards.
        QVERIFY(form.photoPlaceOffered());
        // Waits for the lookup to end, since the pick does not wait for it.
        QTRY_VERIFY(!form.photoPlaceLookingUp());
        QCOMPARE(form.photoPlaceText(), offer);
        // One lookup, carrying the photo's latitude.
        QCOMPARE(m_web->received.size(), 1);
        QVERIFY(m_web->received.first().target.contains("lat=59.3293"));
        // Offered only.
        QVERIFY(!form.hasPosition());
        QCOMPARE(form.placeText(), QStringLiteral("typed"));

        // Using the offer takes the photo's coordinates and, if found, its looked-up name, and
        // removes the offer.
        form.usePhotoPlace();
        QVERIFY(form.hasPosition());
        QVERIFY(qAbs(form.latitude() - 59.3293) < 1e-9);
        // The expected longitude is built from degree, minute and second parts and comes to about
        // 18.06864, as the offer text shows.
        QVERIFY(qAbs(form.longitude() - (18 + 4 / 60.0 + 7.09 / 3600)) < 1e-9);
        QCOMPARE(form.placeText(), place);
        QVERIFY(!form.photoPlaceOffered());

        // A photo without a position offers nothing and looks nothing up.
        await(form.pickImageTask(file("plain.jpg", gradientJpeg(64, 48)).toLocalFile()));
        QVERIFY(!form.photoPlaceOffered());
        QCOMPARE(form.photoPlaceText(), QString());
        // Still one request: a photo without a position starts no lookup.
        QCOMPARE(m_web->received.size(), 1);
    }

    // Used before the lookup answers, the place name follows when it comes; a new choice
    // meanwhile drops it.
    void photoPlaceUsedEarly_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("name follows") << false;
        QTest::newRow("other media chosen meanwhile") << true;
    }
    void photoPlaceUsedEarly()
    {
        QFETCH(bool, replaced);
        m_web->handler = [](const ReceivedRequest &) {
            FixtureAnswer answer = json(200, sigtuna);
            // The fixture keeps this answer back until releaseAll, so the lookup stays pending.
            answer.hold = true;
            return answer;
        };
        CreatePostController form(*m_services);
        await(form.pickImageTask(file("gps.jpg", withGps(gradientJpeg(320, 240))).toLocalFile()));
        QVERIFY(form.photoPlaceLookingUp());
        // While the lookup is pending, the offer shows bare coordinates.
        QCOMPARE(form.photoPlaceText(), QStringLiteral("Fotot har en plats: 59.3293, 18.06864"));
        form.usePhotoPlace();
        QVERIFY(form.hasPosition());
        // The form had no typed place and the name has not come yet, so the place stays empty.
        QCOMPARE(form.placeText(), QString());
        if (replaced)
            await(form.pickVideoTask(file("v.mp4", "v").toLocalFile()));
        // Waits until the request has reached the fixture and is held, so the release below
        // answers it.
        QTRY_COMPARE(m_web->heldCount(), 1);
        m_web->releaseAll();
        if (!replaced) {
            // The name comes with the late answer, so the test waits for it.
            QTRY_COMPARE(form.placeText(), QStringLiteral("Sigtuna, Stockholms län"));
            return;
        }
        // The answer found other media: it was dropped. A later photo's lookup is answered
        // after it, and the place is still empty.
        m_web->handler = [](const ReceivedRequest &) { return json(200, sigtuna); };
        await(form.pickImageTask(file("gps2.jpg", withGps(gradientJpeg(64, 48))).toLocalFile()));
        QTRY_VERIFY(!form.photoPlaceLookingUp());
        QCOMPARE(m_web->received.size(), 2);
        // The dropped answer filled nothing, and the new offer is only offered, not used.
        QCOMPARE(form.placeText(), QString());
        QVERIFY(form.photoPlaceOffered());
    }

    // Dropped files are taken as the buttons would take them, by their type.
    void dropped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<QString>("extension");
        // A non-video expects the extension "mp4", which is what videoExtension reports when no
        // video is chosen.
        QTest::newRow("photo") << "drop.JPG" << true << false << "mp4";
        QTest::newRow("video") << "drop.MOV" << true << true << "mp4";
        QTest::newRow("mkv video") << "drop.mkv" << true << true << "mkv";
        QTest::newRow("text file") << "drop.txt" << false << false << "mp4";
    }
    void dropped()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        QFETCH(bool, isVideo);
        QFETCH(QString, extension);
        CreatePostController form(*m_services);
        // Every file holds JPEG bytes, so whether it is taken, and as what, follows from the
        // name's suffix: drop.txt is refused although it holds a picture.
        const QUrl url = file(name, gradientJpeg(64, 48));
        QCOMPARE(form.canTake(url), taken);
        QSignalSpy media(&form, &CreatePostController::mediaChanged);
        // pickDropped reports at once whether the file is taken; the loading ends later, so the
        // test waits for mediaChanged.
        QCOMPARE(form.pickDropped(url), taken);
        if (taken)
            QTRY_COMPARE(media.count(), 1);
        QCOMPARE(form.hasMedia(), taken);
        QCOMPARE(form.isVideo(), isVideo);
        QCOMPARE(form.videoExtension(), extension);
        // Addresses that are no local files are never taken.
        const QUrl remote(QStringLiteral("http://example.invalid/a.jpg"));
        QVERIFY(!form.canTake(remote));
        QVERIFY(!form.pickDropped(remote));
    }

    // A pasted picture is chosen as a photo (encoded without loss); without one, a message.
    void paste()
    {
        CreatePostController form(*m_services);
        form.setPreviewSide(64);
        // With an empty clipboard, pasting gives a message and chooses nothing.
        QGuiApplication::clipboard()->clear();
        await(form.pasteImageTask());
        QCOMPARE(form.message(),
            QStringLiteral("Kunde inte hämta bilden: urklippet innehåller ingen bild"));
        QVERIFY(!form.hasMedia());

        // Converted to RGB32, so the decoded PNG can be compared pixel for pixel with the picture.
        const QImage picture = gradientImage(200, 100).convertToFormat(QImage::Format_RGB32);
        QGuiApplication::clipboard()->setImage(picture);
        await(form.pasteImageTask());
        QCOMPARE(form.message(), QString());
        QVERIFY(form.hasMedia());
        QVERIFY(!form.isVideo());
        QCOMPARE(formatOf(form.mediaBytes()), QByteArray("png"));
        QCOMPARE(decodeImage(form.mediaBytes()).convertToFormat(QImage::Format_RGB32), picture);
        // At preview side 64, the 200x100 picture's short side becomes 64 and its long side 128.
        QCOMPARE(form.preview().size(), QSize(128, 64));
    }
};

// Runs each private slot as a test, with init and cleanup around each and the matching _data slot
// supplying its rows.
QTEST_MAIN(TestCreateController)
#include "tst_create_controller.moc"
