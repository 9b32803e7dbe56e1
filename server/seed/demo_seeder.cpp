/*
 * Fills an empty data folder with the demo plan by driving the local server over HTTP as the
 * application does. seedDemoFolder starts or joins the folder's shared server, reads the post
 * count straight from its SQLite file, and stops if any posts exist. Otherwise, Seeding signs
 * every user in with the code left in the outbox and claims their profile names. It then uploads
 * each author's rendered media, inserts that author's posts, and last adds likes and comments,
 * which need the post ids gathered while publishing. Any failed step throws SeedError, which
 * seedDemoFolder turns into the outcome's message.
 */
#include "demo_seeder.h"

#include "demo_media.h"
#include "jwt.h"
#include "key_store.h"
#include "outbox.h"
#include "shared_server.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <sqlite3.h>

namespace lykoro::seed {

namespace {

// A failed step; its text says which and why.
struct SeedError {
    QString text;
};

// One reply; status 0 means no HTTP answer arrived, and networkError then says why.
struct Answer {
    int status = 0;
    QByteArray body;
    QString networkError;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// One request: what it does (for the error text), and what is sent.
struct Call {
    QString what;
    QByteArray verb;
    QString path;
    QByteArray body;
    QString token; // empty: the anonymous role
    Headers headers;
};

// Requests waited for with a local event loop. The server runs on its own thread or in another
// process, so waiting here holds nothing up.
class Http {
public:
    Http(QUrl base, QString key)
        : m_base(std::move(base))
        , m_key(std::move(key))
    {
    }

    // Sends every call at once (the manager spreads them over its connections) and waits for
    // all answers, in the order of the calls.
    QList<Answer> sendAll(const QList<Call> &calls)
    {
        // Replies are owned here and deleted on return; each body buffer is parented to its reply,
        // so it is deleted with it.
        std::vector<std::unique_ptr<QNetworkReply>> replies;
        QEventLoop loop;
        // Counts replies still in flight; the last finished signal quits the loop.
        int open = 0;
        for (const Call &call : calls) {
            QNetworkRequest request(QUrl(m_base.toString() + call.path));
            request.setRawHeader("apikey", m_key.toUtf8());
            // The key is sent both as apikey and, for calls without a token, as the bearer.
            request.setRawHeader(
                "Authorization", "Bearer " + (call.token.isEmpty() ? m_key : call.token).toUtf8());
            request.setHeader(
                QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            for (const auto &[name, value] : call.headers)
                request.setRawHeader(name, value);
            auto *buffer = new QBuffer;
            buffer->setData(call.body);
            buffer->open(QIODevice::ReadOnly);
            QNetworkReply *reply = m_manager.sendCustomRequest(request, call.verb, buffer);
            buffer->setParent(reply);
            ++open;
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&open, &loop] {
                if (--open == 0)
                    loop.quit();
            });
            replies.emplace_back(reply);
        }
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The two-minute ceiling covers the whole batch, not each request; replies still open when
        // it fires are aborted below.
        limit.start(120000);
        // An empty call list gives an empty answer list without running the loop.
        if (open > 0)
            loop.exec();
        QList<Answer> answers;
        for (const auto &reply : replies) {
            Answer answer;
            if (!reply->isFinished()) {
                reply->abort();
                answer.networkError = QStringLiteral("no answer within two minutes");
            } else {
                answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer.body = reply->readAll();
                // Status 0 means the request failed before any HTTP status came back, such as on a
                // refused connection.
                if (answer.status == 0)
                    answer.networkError = reply->errorString();
            }
            answers.append(answer);
        }
        return answers;
    }

    Answer send(const Call &call) { return sendAll({call}).first(); }

    // Like sendAll, and fails at the first answer that is not 2xx.
    QList<Answer> expectAll(const QList<Call> &calls)
    {
        // Every call is sent before any is checked, so calls after a failed one may already have
        // taken effect on the server.
        const QList<Answer> answers = sendAll(calls);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const Answer &answer = answers[i];
            if (answer.status >= 200 && answer.status <= 299)
                continue;
            // The text names the call and gives either the status with at most 300 bytes of the
            // body, or the network error when the status is 0.
            const QString why = answer.status == 0
                ? answer.networkError
                : QStringLiteral("status %1: %2")
                      .arg(answer.status)
                      .arg(QString::fromUtf8(answer.body.left(300)));
            throw SeedError{QStringLiteral("%1 failed (%2)").arg(calls[i].what, why)};
        }
        return answers;
    }

    QByteArray expect(const Call &call) { return expectAll({call}).first().body; }

    QUrl base() const { return m_base; }

private:
    QNetworkAccessManager m_manager;
    QUrl m_base;
    QString m_key;
};

// Any value that is not an array is written as an object.
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Blank or whitespace-only text becomes null; other text is sent trimmed, so "  Abisko " becomes
// "Abisko".
QJsonValue textOrNull(const QString &text)
{
    return text.trimmed().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text.trimmed());
}

// Rows carry UTC ISO times with milliseconds.
QString rowTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

struct SignedIn {
    QString id;
    QString token;
};

// Asks for a code, reads it from the outbox as a person would from the mail, and verifies it.
SignedIn signIn(Http &http, const QString &outbox, const DemoUser &user)
{
    // create_user is set, so an address without an account gets one.
    const Answer asked = http.send({QString(), "POST", QStringLiteral("/auth/v1/otp"),
        compact(QJsonObject{{QStringLiteral("email"), user.email},
            {QStringLiteral("create_user"), true}, {QStringLiteral("data"), QJsonObject{}}}),
        {}, {}});
    // A code sent less than a minute ago (an earlier run cut short) is still good: use it.
    if (asked.status != 200 && asked.status != 429)
        throw SeedError{QStringLiteral("asking for a sign-in code for %1 failed (status %2: %3)")
                            .arg(user.email)
                            .arg(asked.status)
                            .arg(asked.status == 0 ? asked.networkError
                                                   : QString::fromUtf8(asked.body.left(300)))};
    // An empty code ends seeding for every user, not just this one.
    const QString code = server::Outbox::latestCode(outbox, user.email);
    if (code.isEmpty())
        throw SeedError{QStringLiteral("no sign-in code for %1 in %2").arg(user.email, outbox)};
    const QByteArray body = http.expect({QStringLiteral("signing in %1").arg(user.email), "POST",
        QStringLiteral("/auth/v1/verify"),
        compact(QJsonObject{{QStringLiteral("email"), user.email}, {QStringLiteral("token"), code},
            {QStringLiteral("type"), QStringLiteral("email")}}),
        {}, {}});
    // The session must carry both an access token and the user's id; if either is missing, seeding
    // ends.
    const QJsonObject session = QJsonDocument::fromJson(body).object();
    SignedIn result;
    result.token = session.value(QStringLiteral("access_token")).toString();
    result.id
        = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    if (result.token.isEmpty() || result.id.isEmpty())
        throw SeedError{QStringLiteral("signing in %1 gave no session").arg(user.email)};
    return result;
}

struct Media {
    QByteArray full; // photo or video
    QByteArray thumb; // empty for a video
};

// Holds the state of one run: accounts in user order, post ids by plan index, and running counts.
// Each step in run relies on the ones before it.
class Seeding {
public:
    Seeding(Http &http, QString dataDir, const DemoPlan &plan,
        const std::function<void(const QString &)> &progress)
        : m_http(http)
        , m_outbox(QDir(dataDir).filePath(QStringLiteral("outbox")))
        , m_plan(plan)
        , m_progress(progress)
    {
        // Posts and comments carry the times of the plan, which the server keeps only from its
        // service role: a token signed with the folder's own secret, which this program holds
        // like the server does.
        server::ServerKeys keys;
        QString why;
        // Seeding fails if the folder's keys cannot be loaded or created.
        if (!server::loadOrCreateKeys(dataDir, &keys, &why))
            throw SeedError{QStringLiteral("the keys of the folder cannot be read: ") + why};
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Made once, valid for 3600 seconds from now, and used for every post and comment insert.
        m_serviceToken = QString::fromLatin1(
            server::signJwt(QJsonObject{{QStringLiteral("role"), QStringLiteral("service_role")},
                                {QStringLiteral("iat"), now}, {QStringLiteral("exp"), now + 3600}},
                keys.jwtSecret));
    }

    SeedCounts run()
    {
        // Sign-in comes first, because every later call needs m_accounts, which is indexed like
        // plan.users.
        signInEveryone();
        for (int u = 0; u < m_plan.users.size(); ++u)
            publishPostsOf(u);
        // Likes and comments wait until every author has published, since they may refer to the id
        // of any post.
        for (int u = 0; u < m_plan.users.size(); ++u)
            likeAndComment(u);
        return m_counts;
    }

private:
    void say(const QString &line)
    {
        if (m_progress)
            m_progress(line);
    }

    // Asks the server to merge a row whose conflict key already exists instead of failing, and to
    // send no body back.
    static Headers merging() { return {{"Prefer", "resolution=merge-duplicates,return=minimal"}}; }

    void signInEveryone()
    {
        for (const DemoUser &user : m_plan.users) {
            // A failure throws here and skips the remaining users.
            const SignedIn account = signIn(m_http, m_outbox, user);
            // The display name, claimed as the name-claim screen does.
            m_http.expect({QStringLiteral("claiming the name %1").arg(user.name), "POST",
                QStringLiteral("/rest/v1/profiles?on_conflict=id"),
                compact(QJsonObject{{QStringLiteral("id"), account.id},
                    {QStringLiteral("username"), user.name},
                    {QStringLiteral("email"), user.email}}),
                account.token, merging()});
            // Appended in the plan's user order, so m_accounts[u] belongs to plan.users[u].
            m_accounts.append(account);
            ++m_counts.users;
        }
        say(QStringLiteral("%1 users signed in").arg(m_counts.users));
    }

    // The upload of one object as the application publishes it: bucket "photos" under the
    // author's folder, replacing allowed, an hour of caching. `address` gets its public address.
    Call upload(const SignedIn &author, const QString &name, const QByteArray &bytes,
        const QByteArray &contentType, QString *address) const
    {
        // Gives paths such as photos/<user id>/<ms>.jpg; the public address is the same path under
        // the public object route.
        const QString objectPath = QStringLiteral("photos/") + author.id + QLatin1Char('/') + name;
        *address
            = m_http.base().toString() + QStringLiteral("/storage/v1/object/public/") + objectPath;
        return {QStringLiteral("uploading %1").arg(objectPath), "POST",
            QStringLiteral("/storage/v1/object/") + objectPath, bytes, author.token,
            {{"content-type", contentType}, {"x-upsert", "true"},
                {"cache-control", "max-age=3600"}}};
    }

    void publishPostsOf(int userIndex)
    {
        // The plan indexes of this user's posts, in plan order.
        QList<int> mine;
        for (int i = 0; i < m_plan.posts.size(); ++i) {
            if (m_plan.posts[i].author == userIndex)
                mine.append(i);
        }
        if (mine.isEmpty())
            return;
        const DemoPlan &plan = m_plan;
        // Drawing and encoding are the slow part: on every core.
        const QList<Media> media
            = QtConcurrent::blockingMapped<QList<Media>>(mine, [&plan](int index) {
                  const DemoPost &post = plan.posts[index];
                  if (post.video)
                      return Media{makeDemoVideo(post.size, post.label, quint32(index)), {}};
                  const DemoPhoto photo = makeDemoPhoto(post.size, post.label, quint32(index));
                  return Media{photo.full, photo.thumb};
              });

        const SignedIn &author = m_accounts[userIndex];
        const DemoUser &user = m_plan.users[userIndex];
        QList<Call> uploads;
        QJsonArray rows;
        for (int k = 0; k < mine.size(); ++k) {
            const DemoPost &post = m_plan.posts[mine[k]];
            // Object names come from the post time in milliseconds, which the plan keeps distinct,
            // so names in an author's folder do not clash.
            const QString ms = QString::number(post.createdAt.toMSecsSinceEpoch());
            QString imageUrl;
            QString thumbUrl;
            if (post.video) {
                const QString ext = QString::fromLatin1(kDemoVideoExtension);
                // Sent with the content type "video/avi".
                uploads.append(upload(author, ms + QLatin1Char('.') + ext, media[k].full,
                    "video/" + ext.toLatin1(), &imageUrl));
                ++m_counts.videos;
            } else {
                uploads.append(upload(
                    author, ms + QStringLiteral(".jpg"), media[k].full, "image/jpeg", &imageUrl));
                // A photo takes two uploads, so its row gets both addresses; a video's thumb_url
                // stays null.
                uploads.append(upload(author, ms + QStringLiteral("_thumb.jpg"), media[k].thumb,
                    "image/jpeg", &thumbUrl));
                ++m_counts.photos;
            }
            QJsonObject row;
            row.insert(QStringLiteral("user_id"), author.id);
            row.insert(QStringLiteral("username"), user.name);
            row.insert(QStringLiteral("caption"), textOrNull(post.caption));
            row.insert(QStringLiteral("image_url"), imageUrl);
            row.insert(QStringLiteral("thumb_url"),
                thumbUrl.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(thumbUrl));
            row.insert(QStringLiteral("media_type"),
                post.video ? QStringLiteral("video") : QStringLiteral("image"));
            row.insert(QStringLiteral("tags"), QJsonArray::fromStringList(post.tags));
            row.insert(QStringLiteral("place_name"), textOrNull(post.place));
            row.insert(QStringLiteral("latitude"),
                post.latitude ? QJsonValue(*post.latitude) : QJsonValue(QJsonValue::Null));
            row.insert(QStringLiteral("longitude"),
                post.longitude ? QJsonValue(*post.longitude) : QJsonValue(QJsonValue::Null));
            row.insert(QStringLiteral("created_at"), rowTime(post.createdAt));
            rows.append(row);
        }
        // The objects first, all in flight together (the server spends most of each upload
        // waiting for the disk); the rows only once every object is stored.
        m_http.expectAll(uploads);
        // One insert per author; the rows come back in the order sent, with their ids.
        const QByteArray body
            = m_http.expect({QStringLiteral("publishing the posts of %1").arg(user.name), "POST",
                QStringLiteral("/rest/v1/posts"), compact(rows), m_serviceToken,
                {{"Prefer", "return=representation"}}});
        const QJsonArray stored = QJsonDocument::fromJson(body).array();
        // A count mismatch would misalign the ids below, so it ends seeding.
        if (stored.size() != mine.size())
            throw SeedError{QStringLiteral("the server stored %1 of %2 posts of %3")
                                .arg(stored.size())
                                .arg(mine.size())
                                .arg(user.name)};
        // m_postIds maps each plan index to the id the server assigned, for likeAndComment.
        for (int k = 0; k < mine.size(); ++k)
            m_postIds.insert(mine[k], stored[k].toObject().value(QStringLiteral("id")).toString());
        say(QStringLiteral("%1 published %2 posts").arg(user.name).arg(mine.size()));
    }

    void likeAndComment(int userIndex)
    {
        const SignedIn &account = m_accounts[userIndex];
        const DemoUser &user = m_plan.users[userIndex];
        QJsonArray likes;
        QJsonArray comments;
        for (int i = 0; i < m_plan.posts.size(); ++i) {
            const DemoPost &post = m_plan.posts[i];
            // Every post has an id by now, since all authors published before this pass.
            const QString postId = m_postIds.value(i);
            // Likes are sent with the user's own token; comments use the service token so that
            // their plan times are kept.
            if (post.likedBy.contains(userIndex))
                likes.append(QJsonObject{
                    {QStringLiteral("post_id"), postId}, {QStringLiteral("user_id"), account.id}});
            for (const DemoComment &comment : post.comments) {
                if (comment.author != userIndex)
                    continue;
                comments.append(QJsonObject{{QStringLiteral("post_id"), postId},
                    {QStringLiteral("user_id"), account.id},
                    {QStringLiteral("username"), user.name}, {QStringLiteral("body"), comment.body},
                    {QStringLiteral("created_at"), rowTime(comment.createdAt)}});
            }
        }
        // Likes as the application sets them: merged with an existing like of the same key.
        if (!likes.isEmpty())
            m_http.expect({QStringLiteral("the likes of %1").arg(user.name), "POST",
                QStringLiteral("/rest/v1/post_likes?on_conflict=post_id,user_id"), compact(likes),
                account.token, merging()});
        if (!comments.isEmpty())
            m_http.expect({QStringLiteral("the comments of %1").arg(user.name), "POST",
                QStringLiteral("/rest/v1/comments"), compact(comments), m_serviceToken,
                {{"Prefer", "return=minimal"}}});
        // The counts grow only after both requests have succeeded.
        m_counts.likes += int(likes.size());
        m_counts.comments += int(comments.size());
    }

    Http &m_http;
    QString m_serviceToken;
    QString m_outbox;
    const DemoPlan &m_plan;
    std::function<void(const QString &)> m_progress;
    QList<SignedIn> m_accounts;
    QHash<int, QString> m_postIds;
    SeedCounts m_counts;
};

} // namespace

std::optional<int> countStoredPosts(const QString &dataDir, QString *error)
{
    // A missing database file counts as zero posts.
    const QString path = QDir(dataDir).filePath(QStringLiteral("lykoro.db"));
    if (!QFileInfo::exists(path))
        return 0;
    sqlite3 *db = nullptr;
    // Writes why into *error when given, closes the handle and returns nullopt; used for every
    // failure from the open onward.
    const auto fail = [&](const QString &why) -> std::optional<int> {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, why);
        sqlite3_close(db);
        return std::nullopt;
    };
    // Opened read-only, so counting cannot create or change the database.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    // Waits up to five seconds for another connection's lock before failing.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *statement = nullptr;
    // No posts table yet counts as none.
    if (sqlite3_prepare_v2(db,
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'posts'", -1,
            &statement, nullptr)
            != SQLITE_OK
        || sqlite3_step(statement) != SQLITE_ROW) {
        sqlite3_finalize(statement);
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    const bool hasTable = sqlite3_column_int(statement, 0) > 0;
    sqlite3_finalize(statement);
    int count = 0;
    if (hasTable) {
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM posts", -1, &statement, nullptr)
                != SQLITE_OK
            || sqlite3_step(statement) != SQLITE_ROW) {
            sqlite3_finalize(statement);
            return fail(QString::fromUtf8(sqlite3_errmsg(db)));
        }
        count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

SeedOutcome seedDemoFolder(const QString &dataDir, const DemoPlan &plan,
    const std::function<void(const QString &)> &progress)
{
    SeedOutcome outcome;
    server::ServerOptions options;
    options.dataDir = dataDir;
    options.printCodes = false;
    options.keepPort = true; // the addresses written now must work for the application later
    server::SharedServer server(options);
    QString why;
    if (!server.start(&why)) {
        outcome.message = QStringLiteral("the local server of %1 could not start: %2")
                              .arg(QDir::toNativeSeparators(dataDir), why);
        return outcome;
    }
    const QString folder = QDir::toNativeSeparators(server.dataDir());
    // When another program already runs this folder's server, seeding goes through that server and
    // reports it.
    if (progress && !server.ownsServer())
        progress(QStringLiteral("another program runs the server of %1 at %2; seeding through it")
                     .arg(folder, server.baseUrl().toString()));

    const std::optional<int> existing = countStoredPosts(server.dataDir(), &why);
    // A read failure ends seeding with the error text as the message.
    if (!existing) {
        outcome.message = why;
        return outcome;
    }
    // Any existing post blocks seeding, so demo data is never mixed with other posts.
    if (*existing > 0) {
        outcome.status = SeedOutcome::Status::AlreadyHasPosts;
        outcome.existingPosts = *existing;
        outcome.message = QStringLiteral("%1 already holds %2 posts; demo data goes only into a "
                                         "folder without posts, so nothing was added")
                              .arg(folder)
                              .arg(*existing);
        return outcome;
    }

    Http http(server.baseUrl(), server.publishableKey());
    try {
        // The constructor can also throw, when the keys cannot be read, so it sits inside the try.
        Seeding seeding(http, server.dataDir(), plan, progress);
        outcome.counts = seeding.run();
    } catch (const SeedError &error) {
        // Returns without setting Seeded; whatever was published before the failure stays on the
        // server.
        outcome.message = error.text;
        return outcome;
    }
    outcome.status = SeedOutcome::Status::Seeded;
    // On success the message names the folder and every count, such as "…: 5 users, 98 photos, 2
    // videos, …".
    outcome.message = QStringLiteral("%1: %2 users, %3 photos, %4 videos, %5 likes, %6 comments")
                          .arg(folder)
                          .arg(outcome.counts.users)
                          .arg(outcome.counts.photos)
                          .arg(outcome.counts.videos)
                          .arg(outcome.counts.likes)
                          .arg(outcome.counts.comments);
    return outcome;
}

} // namespace lykoro::seed
