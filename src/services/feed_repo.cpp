/*
 * Reads and writes the feed's posts, likes and comments through the backend client's REST queries
 * and storage. Short reads take one answer of one query. Whole reads go through readWhole, which
 * pages by offset until the first page's exact total is reached. The like and comment counts split
 * the post ids into address-sized groups and feed each page's raw bytes to the tallies in
 * feed_counts. Creating posts, likes and comments needs the signed-in user from the client's auth.
 * A new post uploads its media before inserting its row; deleteForever removes the row before the
 * media.
 */
#include "feed_repo.h"

#include "error.h"
#include "feed_counts.h"
#include "feed_stream.h"
#include "image_prep.h"
#include "live_query.h"
#include "logging.h"
#include "supabase_client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QUrl>
#include <functional>

namespace lykoro {

// Queries, rows and names are built by plain functions outside the coroutines: g++ 12 mishandles
// braced temporaries kept in a coroutine frame.
namespace {

const QString postsTable = QStringLiteral("posts");
const QString commentsTable = QStringLiteral("comments");
const QString likesTable = QStringLiteral("post_likes");
// The storage bucket for every post's media, used for uploads, public addresses and removal alike.
const QString bucket = QStringLiteral("photos");
// The cache lifetime in seconds sent with every upload.
const QString cacheSeconds = QStringLiteral("3600");

RestQuery newestFirst(RestQuery query)
{
    // Newest created_at first, with rows lacking a created_at placed last.
    return query.order(QStringLiteral("created_at"), false, NullsOrder::Last);
}

RestQuery visiblePosts(SupabaseClient &client)
{
    // Only rows whose trashed column is false; trashed posts are read only by trashList.
    return client.from(postsTable).select().eq(QStringLiteral("trashed"), false);
}

QList<Post> toPosts(const QJsonArray &rows)
{
    QList<Post> posts;
    posts.reserve(rows.size());
    for (const QJsonValue &row : rows)
        posts.append(Post::fromMap(row.toObject()));
    return posts;
}

QList<Comment> toComments(const QJsonArray &rows)
{
    QList<Comment> comments;
    comments.reserve(rows.size());
    for (const QJsonValue &row : rows)
        comments.append(Comment::fromMap(row.toObject()));
    return comments;
}

// The GET a query sends, for reads whose answer is counted straight from its bytes.
BackendRequest rawRead(const RestQuery &query)
{
    BackendRequest request;
    request.verb = "GET";
    // The table name is percent-encoded into the path, and the query string is the one RestQuery
    // builds, filters and order included.
    request.path
        = QStringLiteral("/rest/v1/") + QString::fromLatin1(QUrl::toPercentEncoding(query.table()));
    request.query = query.queryString();
    // These headers ask for JSON rows from the public schema; the tallies read those bytes as they
    // arrive.
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    request.headers.append(qMakePair(QByteArray("Accept-Profile"), QByteArray("public")));
    return request;
}

// Proxies in front of a hosted project refuse longer addresses.
constexpr qsizetype maxAddressBytes = 8 * 1024;
// Room kept in every address for a page's "&offset=N".
constexpr qsizetype offsetRoom = 32;

// Rows in an order that ends with the primary key, so that pages neither overlap nor skip rows.
RestQuery newestFirstById(RestQuery query)
{
    // id breaks ties among equal created_at values, so every offset pages over one fixed order.
    return newestFirst(std::move(query)).order(QStringLiteral("id"));
}

RestQuery likeRows(SupabaseClient &client)
{
    // Only the two columns the like tally reads, ordered by both so that offset paging sees a
    // fixed order.
    return client.from(likesTable)
        .select(QStringLiteral("post_id,user_id"))
        .order(QStringLiteral("post_id"))
        .order(QStringLiteral("user_id"));
}

RestQuery commentRows(SupabaseClient &client)
{
    // Ordered by post_id and then by the primary key, so pages neither overlap nor skip rows.
    return client.from(commentsTable)
        .select(QStringLiteral("post_id"))
        .order(QStringLiteral("post_id"))
        .order(QStringLiteral("id"));
}

qsizetype addressLength(const SupabaseClient &client, const RestQuery &query)
{
    const BackendRequest request = rawRead(query);
    // Base address, path, one byte for the "?" and the query string give the length of the address
    // this read is sent to.
    return client.baseUrl().toString(QUrl::FullyEncoded).size() + request.path.size() + 1
        + request.query.size();
}

// The ids, repeats and empty ones dropped, in groups small enough that `query` filtered on
// `column` being one of a group keeps its address (with a page's offset) under maxAddressBytes.
QList<QStringList> idGroups(const SupabaseClient &client, const RestQuery &query,
    const QString &column, const QStringList &ids)
{
    // The room left for ids is the limit, minus the page-offset reserve, minus the address of the
    // query with an empty in-list. For example, 8192 − 32 − a 500-byte bare address leaves 7660
    // bytes.
    const qsizetype room
        = maxAddressBytes - offsetRoom - addressLength(client, query.in(column, QStringList()));
    // The encoded comma is charged to every id, one more than a group needs, which errs on the
    // short side.
    const qsizetype comma = QUrl::toPercentEncoding(QStringLiteral(",")).size();
    QList<QStringList> groups;
    QSet<QString> seen;
    qsizetype used = 0;
    for (const QString &id : ids) {
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        const qsizetype cost = QUrl::toPercentEncoding(RestQuery::listItem(id)).size() + comma;
        // A new group starts for the first kept id, or when this id would reach the room. For room
        // 100 and costs of 40 each, ids go 2, then 1, and so on. A fresh group is never skipped,
        // so an id too long for any room still gets a group of its own.
        if (groups.isEmpty() || (used + cost >= room && !groups.last().isEmpty())) {
            groups.append(QStringList());
            used = 0;
        }
        groups.last().append(id);
        used += cost;
    }
    // Empty when ids holds no non-empty id; the callers then send no request and return empty
    // tallies.
    return groups;
}

// One page of `query` from row `offset` on; the first page also asks for the total.
BackendRequest pageRequest(const RestQuery &query, qint64 offset)
{
    BackendRequest request = rawRead(query.offset(offset));
    // count=exact goes on the first page only, because readWhole takes the total only from the
    // first answer.
    if (offset == 0)
        request.headers.append(qMakePair(QByteArray("Prefer"), QByteArray("count=exact")));
    return request;
}

// What an answer's Content-Range ("0-999/2500", "*/2500", "0-999/*") tells: the first row sent
// and the total, each when given.
struct RowRange {
    std::optional<qint64> first;
    std::optional<qint64> total;
};

RowRange rowRange(const BackendReply &reply)
{
    RowRange range;
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("Content-Range", Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype slash = value.lastIndexOf('/');
        const qsizetype dash = value.indexOf('-');
        bool ok = false;
        // The text after the last slash is the total: "2500" gives 2500, while "*" fails to parse
        // and leaves the total unset.
        const qint64 total = value.mid(slash + 1).trimmed().toLongLong(&ok);
        if (ok && total >= 0)
            range.total = total;
        const qint64 first = value.left(dash).trimmed().toLongLong(&ok);
        if (dash > 0 && (slash < 0 || dash < slash) && ok && first >= 0)
            range.first = first;
        // Only the first Content-Range header is read.
        break;
    }
    return range;
}

// Every row of `query`, read page after page: a backend may cut any answer short (a hosted
// project's "max rows"), so each page starts where the rows so far end, until the total of the
// first page is reached or a page comes back empty. `take` reads one answer and returns how many
// rows it held. A page that starts elsewhere than asked fails the read rather than repeating
// rows (or never ending).
QCoro::Task<> readWhole(
    SupabaseClient &client, RestQuery query, std::function<qsizetype(const QByteArray &)> take)
{
    qint64 read = 0;
    std::optional<qint64> total;
    for (;;) {
        // Each page asks from the count of rows taken so far, so a page the backend cut short is
        // simply continued by the next.
        const BackendReply reply = co_await client.send(pageRequest(query, read));
        const RowRange range = rowRange(reply);
        // The total comes only from the first answer, the only one sent with count=exact; later
        // pages are instead checked to start where they were asked to.
        if (read == 0)
            total = range.total;
        else if (range.first && *range.first != read)
            throw Error(QStringLiteral("Unreadable answer from the server: rows from %1 asked, "
                                       "rows from %2 sent")
                            .arg(read)
                            .arg(*range.first));
        // take may throw on an unreadable body, which ends the whole read with that error.
        const qsizetype rows = take(reply.body);
        read += rows;
        // An empty page ends the read, and so does reaching the first page's total; without a
        // total, only an empty page ends it. For example, with a total of 2500 and pages cut at
        // 1000, offsets 0, 1000 and 2000 are asked, and reaching 2500 stops the loop.
        if (rows == 0 || (total && read >= *total))
            co_return;
    }
}

// Every row of `query` as a JSON array.
QCoro::Task<QJsonArray> readAllRows(SupabaseClient &client, RestQuery query)
{
    QJsonArray rows;
    co_await readWhole(client, std::move(query), [&rows](const QByteArray &body) {
        // Rows are appended in page order, and the page's size drives readWhole's next offset.
        const QJsonArray page = parseRestRows(body);
        for (const QJsonValue &row : page)
            rows.append(row);
        return page.size();
    });
    co_return rows;
}

QJsonValue trimmedOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Blank text is stored as JSON null, not as an empty string.
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

QJsonValue numberOrNull(std::optional<double> value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject postRow(const QString &userId, const QString &username, const QString &caption,
    const QString &imageUrl, const std::optional<QString> &thumbUrl, bool isVideo,
    const QStringList &tags, const QString &placeName, std::optional<double> latitude,
    std::optional<double> longitude)
{
    QJsonObject row;
    row.insert(QStringLiteral("user_id"), userId);
    row.insert(QStringLiteral("username"), username);
    row.insert(QStringLiteral("caption"), trimmedOrNull(caption));
    row.insert(QStringLiteral("image_url"), imageUrl);
    // Videos have no thumbnail and get null here.
    row.insert(QStringLiteral("thumb_url"),
        thumbUrl ? QJsonValue(*thumbUrl) : QJsonValue(QJsonValue::Null));
    row.insert(
        QStringLiteral("media_type"), isVideo ? QStringLiteral("video") : QStringLiteral("image"));
    // Tags are cleaned here as well, so callers may pass raw input.
    row.insert(QStringLiteral("tags"), QJsonArray::fromStringList(FeedRepo::cleanTags(tags)));
    row.insert(QStringLiteral("place_name"), trimmedOrNull(placeName));
    row.insert(QStringLiteral("latitude"), numberOrNull(latitude));
    row.insert(QStringLiteral("longitude"), numberOrNull(longitude));
    return row;
}

QJsonObject likeRow(const QString &postId, const QString &userId)
{
    QJsonObject row;
    row.insert(QStringLiteral("post_id"), postId);
    row.insert(QStringLiteral("user_id"), userId);
    return row;
}

QJsonObject commentRow(
    const QString &postId, const QString &userId, const QString &username, const QString &body)
{
    // A comment row starts from the same post_id and user_id pair as a like, then adds the
    // author's name and the trimmed body.
    QJsonObject row = likeRow(postId, userId);
    row.insert(QStringLiteral("username"), username);
    row.insert(QStringLiteral("body"), body.trimmed());
    return row;
}

QJsonObject trashedValue(bool trashed)
{
    QJsonObject values;
    values.insert(QStringLiteral("trashed"), trashed);
    return values;
}

// The names of the stored objects a post shows (its image or video, and its thumbnail); an
// address that is not one of this backend's public objects has none.
QStringList mediaObjectNames(const StorageClient &storage, const Post &post)
{
    // The thumbnail is added only when the post has one. Repeated names are skipped, so no object
    // is asked to be removed twice.
    QStringList addresses{post.imageUrl()};
    if (post.thumbUrl())
        addresses << *post.thumbUrl();
    QStringList names;
    for (const QString &address : std::as_const(addresses)) {
        const std::optional<QString> name = storage.objectName(bucket, address);
        if (name && !names.contains(*name))
            names << *name;
    }
    return names;
}

} // namespace

FeedRepo::FeedRepo(SupabaseClient &client)
    : m_client(client)
{
}

std::optional<QString> FeedRepo::signedInUserId() const
{
    const std::optional<AuthUser> user = m_client.auth().currentUser();
    // An empty id counts as signed out, so the writes that need a user never use an empty user_id.
    if (!user || user->id.isEmpty())
        return std::nullopt;
    return user->id;
}

QStringList FeedRepo::cleanTags(const QStringList &tags)
{
    QStringList kept;
    QSet<QString> seen;
    // Tags are trimmed, blank ones dropped and repeats after trimming dropped, keeping first-seen
    // order. For example, " a", "a ", "" and "b" become "a" and "b".
    for (const QString &tag : tags) {
        const QString trimmed = tag.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        kept.append(trimmed);
    }
    return kept;
}

FeedStream *FeedRepo::feedStream(QObject *parent) const
{
    // The live query watches the same rows recentPosts reads once: untrashed posts, newest
    // created_at first, at most feedLimit of them.
    LiveQueryShape shape;
    shape.table = postsTable;
    shape.primaryKey = QStringLiteral("id");
    shape.eqColumn = QStringLiteral("trashed");
    shape.eqValue = false;
    shape.orderColumn = QStringLiteral("created_at");
    shape.descending = true;
    shape.limit = feedLimit;
    return new FeedStream(m_client.liveQuery(std::move(shape), nullptr), parent);
}

QCoro::Task<QList<Post>> FeedRepo::recentPosts() const
{
    // A single request capped at feedLimit, unlike the paged whole reads below.
    const RestQuery query = newestFirst(visiblePosts(m_client)).limit(feedLimit);
    const QJsonArray rows = co_await query.get();
    co_return toPosts(rows);
}

QCoro::Task<QList<Post>> FeedRepo::withLocation() const
{
    const RestQuery query
        = newestFirst(visiblePosts(m_client).notNull(QStringLiteral("latitude"))).limit(feedLimit);
    const QJsonArray rows = co_await query.get();
    co_return toPosts(rows);
}

QCoro::Task<QList<Post>> FeedRepo::postsByUser(QString userId) const
{
    // All of the user's visible posts, paged through readAllRows so that a backend row cap cannot
    // cut them short.
    const RestQuery query = newestFirstById(m_client.from(postsTable)
                                                .select()
                                                .eq(QStringLiteral("user_id"), userId)
                                                .eq(QStringLiteral("trashed"), false));
    const QJsonArray rows = co_await readAllRows(m_client, query);
    co_return toPosts(rows);
}

QCoro::Task<QList<Post>> FeedRepo::trashList() const
{
    const std::optional<QString> me = signedInUserId();
    // Signed out, the trash is an empty list rather than an error.
    if (!me)
        co_return QList<Post>();
    const RestQuery query = newestFirstById(m_client.from(postsTable)
                                                .select()
                                                .eq(QStringLiteral("user_id"), *me)
                                                .eq(QStringLiteral("trashed"), true));
    const QJsonArray rows = co_await readAllRows(m_client, query);
    co_return toPosts(rows);
}

QCoro::Task<QList<Comment>> FeedRepo::listComments(QString postId) const
{
    const RestQuery query = newestFirstById(
        m_client.from(commentsTable).select().eq(QStringLiteral("post_id"), postId));
    const QJsonArray rows = co_await readAllRows(m_client, query);
    co_return toComments(rows);
}

QCoro::Task<LikeData> FeedRepo::fetchLikes(QStringList postIds) const
{
    // With no signed-in user, likes are still counted but none is marked as mine.
    const std::optional<QString> me = signedInUserId();
    const RestQuery rows = likeRows(m_client);
    const QString column = QStringLiteral("post_id");
    // Repeated and empty ids are dropped here, so each post id lies in exactly one group.
    const QList<QStringList> groups = idGroups(m_client, rows, column, postIds);
    // The feed shows its posts without counts when these fail: the failure is logged here.
    std::optional<Error> failure;
    LikeTally tally(me);
    try {
        for (const QStringList &group : groups) {
            // Groups are read one after another into one tally, so a post's likes add up across
            // pages; because each id is in only one group, no like row is read twice.
            co_await readWhole(m_client, rows.in(column, group),
                [&tally](const QByteArray &body) { return tally.add(body); });
        }
    } catch (const Error &error) {
        failure = error;
    }
    if (failure) {
        qCWarning(lcFeed).noquote()
            << "The likes could not be counted:" << logging::described(*failure);
        // After logging, the same error goes to the caller, and counts from groups already read
        // are dropped.
        throw *failure;
    }
    co_return tally.result();
}

QCoro::Task<QHash<QString, int>> FeedRepo::fetchCommentCounts(QStringList postIds) const
{
    const RestQuery rows = commentRows(m_client);
    const QString column = QStringLiteral("post_id");
    // The same grouping as for likes, so comment counts for many posts are split into addresses
    // under the size limit.
    const QList<QStringList> groups = idGroups(m_client, rows, column, postIds);
    std::optional<Error> failure;
    CommentTally tally;
    try {
        for (const QStringList &group : groups) {
            co_await readWhole(m_client, rows.in(column, group),
                [&tally](const QByteArray &body) { return tally.add(body); });
        }
    } catch (const Error &error) {
        failure = error;
    }
    if (failure) {
        qCWarning(lcFeed).noquote()
            << "The comments could not be counted:" << logging::described(*failure);
        // As with likes, the failure is logged and then rethrown, and no partial counts are
        // returned.
        throw *failure;
    }
    co_return tally.result();
}

QCoro::Task<> FeedRepo::createPost(QByteArray bytes, QString caption, bool isVideo,
    std::optional<double> latitude, std::optional<double> longitude, QString placeName,
    QStringList tags, QString username, QString videoExtension) const
{
    const std::optional<QString> me = signedInUserId();
    if (!me)
        throw Error(QStringLiteral("Inte inloggad"));
    // Object names start with the user's id and the current milliseconds. For example, user "u1"
    // at 123 ms gives "u1/123.jpg" and "u1/123_thumb.jpg".
    const QString stem
        = *me + QLatin1Char('/') + QString::number(QDateTime::currentMSecsSinceEpoch());
    StorageClient &storage = m_client.storage();

    QString imageUrl;
    std::optional<QString> thumbUrl;
    if (isVideo) {
        const QString name = stem + QLatin1Char('.') + videoExtension;
        // The extension names both the file and the MIME subtype: "mp4" gives "u1/123.mp4"
        // uploaded as video/mp4.
        const QString contentType = QStringLiteral("video/") + videoExtension;
        co_await storage.upload(bucket, name, bytes, contentType, cacheSeconds, true);
        imageUrl = storage.publicUrl(bucket, name).toString(QUrl::FullyEncoded);
    } else {
        // Photos are turned into a full JPEG and a thumbnail first; videos are stored as given,
        // with no thumbnail.
        const PreparedPhoto photo = co_await preparePhoto(bytes);
        const QString fullName = stem + QStringLiteral(".jpg");
        const QString thumbName = stem + QStringLiteral("_thumb.jpg");
        const QString jpegType = QStringLiteral("image/jpeg");
        // Both uploads finish before the row is inserted, so a failed upload throws before any
        // post row exists.
        co_await storage.upload(bucket, fullName, photo.full, jpegType, cacheSeconds, true);
        co_await storage.upload(bucket, thumbName, photo.thumb, jpegType, cacheSeconds, true);
        imageUrl = storage.publicUrl(bucket, fullName).toString(QUrl::FullyEncoded);
        thumbUrl = storage.publicUrl(bucket, thumbName).toString(QUrl::FullyEncoded);
    }

    const QJsonObject row = postRow(
        *me, username, caption, imageUrl, thumbUrl, isVideo, tags, placeName, latitude, longitude);
    const RestQuery insert = m_client.from(postsTable);
    // The row stores the public addresses of the media uploaded above.
    co_await insert.insert(row);
}

QCoro::Task<> FeedRepo::setLike(QString postId, bool like) const
{
    const std::optional<QString> me = signedInUserId();
    // Signed out, a like or unlike is skipped without error.
    if (!me)
        co_return;
    // Liking upserts the post_id and user_id pair; unliking deletes rows matching both columns, so
    // only this user's like is removed.
    if (like) {
        const QJsonObject row = likeRow(postId, *me);
        const RestQuery query = m_client.from(likesTable);
        co_await query.upsert(row);
    } else {
        const RestQuery query = m_client.from(likesTable)
                                    .eq(QStringLiteral("post_id"), postId)
                                    .eq(QStringLiteral("user_id"), *me);
        co_await query.remove();
    }
}

QCoro::Task<> FeedRepo::addComment(QString postId, QString username, QString body) const
{
    const std::optional<QString> me = signedInUserId();
    if (!me)
        co_return;
    const QJsonObject row = commentRow(postId, *me, username, body);
    const RestQuery query = m_client.from(commentsTable);
    co_await query.insert(row);
}

QCoro::Task<> FeedRepo::deleteComment(QString commentId) const
{
    // Deletes by id alone; no user is checked here.
    const RestQuery query = m_client.from(commentsTable).eq(QStringLiteral("id"), commentId);
    co_await query.remove();
}

QCoro::Task<> FeedRepo::moveToTrash(Post post) const
{
    const RestQuery query = m_client.from(postsTable).eq(QStringLiteral("id"), post.id());
    // Trashing only flips the trashed column; the row and its media stay for restore or
    // deleteForever to act on.
    const QJsonObject values = trashedValue(true);
    co_await query.update(values);
}

QCoro::Task<> FeedRepo::restore(Post post) const
{
    const RestQuery query = m_client.from(postsTable).eq(QStringLiteral("id"), post.id());
    const QJsonObject values = trashedValue(false);
    co_await query.update(values);
}

QCoro::Task<> FeedRepo::deleteForever(Post post) const
{
    const RestQuery query = m_client.from(postsTable).eq(QStringLiteral("id"), post.id());
    // The row goes before the media, so a failed row delete throws while the media are still in
    // place.
    co_await query.remove();

    // The row is gone, so the post is deleted whatever happens to its media: a removal that
    // fails is logged for the record, never handed to the caller.
    const QStringList names = mediaObjectNames(m_client.storage(), post);
    // A post whose addresses are not this backend's objects has nothing to remove.
    if (names.isEmpty())
        co_return;
    std::optional<Error> failure;
    QStringList removed;
    try {
        // The returned names are compared in count with those asked, and a shortfall is logged
        // below.
        removed = co_await m_client.storage().remove(bucket, names);
    } catch (const Error &error) {
        failure = error;
    }
    if (failure) {
        qCWarning(lcFeed).noquote() << "The media of a post deleted for good could not be removed:"
                                    << logging::described(*failure);
    } else if (removed.size() < names.size()) {
        qCWarning(lcFeed).noquote()
            << "Of the" << names.size() << "media objects of a post deleted for good,"
            << names.size() - removed.size() << "were not removed";
    }
}

} // namespace lykoro
