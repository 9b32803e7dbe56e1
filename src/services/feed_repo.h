#pragma once

#include "models/comment.h"
#include "models/like_data.h"
#include "models/post.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace lykoro {

class FeedStream;
class SupabaseClient;

// The one gateway through which screens read and write discoveries, comments and likes. It holds
// nothing but the backend client: every call is one request (publishing uploads first, deleting
// for good removes the media after; the live feed is one live query), every result is built
// fresh from the rows that came back, and the signed-in user is read from the client at the
// moment a call needs it. Failures of the backend, and rows that are not posts or comments,
// reach the caller unchanged as lykoro::Error; the one exception is the media removal after a
// post is deleted for good, which is only logged.
//
// Reads under a row cap: a hosted project answers one read with at most its "max rows" (1000
// by default), silently, so no read here relies on one answer holding everything.
// - Reads that must stay whole (one user's posts, the trash, a post's comments) go page by page:
//   the first page asks for the total (Prefer: count=exact), each next one starts (offset) where
//   the rows so far end, until the total is reached or a page is empty. Whatever the cap, no
//   page size is assumed; the order ends with the primary key so pages neither overlap nor skip.
// - The counts cover only the posts a screen shows: their ids go in post_id=in.(…), in as many
//   requests as keep each address under 8 KB, each read whole as above and counted page by
//   page. Their cost follows the shown posts' rows, not the size of the tables.
class FeedRepo {
public:
    explicit FeedRepo(SupabaseClient &client);

    // Most posts the feed, its refresh and the map read.
    static constexpr int feedLimit = 300;

    // Posts not in the trash, newest first (rows without a time last), at most feedLimit, as a
    // live list: a new complete list after the first read and after every change. The caller (or
    // `parent`) owns the stream; deleting it cancels it.
    FeedStream *feedStream(QObject *parent = nullptr) const;

    // Posts not in the trash, newest first, at most feedLimit.
    QCoro::Task<QList<Post>> recentPosts() const;
    // Posts not in the trash that have a latitude, newest first, at most feedLimit.
    QCoro::Task<QList<Post>> withLocation() const;
    // All of one user's posts not in the trash, newest first (then by id).
    QCoro::Task<QList<Post>> postsByUser(QString userId) const;
    // The signed-in user's posts in the trash, newest first (then by id); an empty list without
    // asking the backend when nobody is signed in.
    QCoro::Task<QList<Post>> trashList() const;
    // The comments of one post, newest first (then by id).
    QCoro::Task<QList<Comment>> listComments(QString postId) const;
    // Likes per post of `postIds`, and which of them the signed-in user likes; a post without
    // likes has no entry. No request for an empty list.
    QCoro::Task<LikeData> fetchLikes(QStringList postIds) const;
    // Comments per post of `postIds`; a post without comments has no entry.
    QCoro::Task<QHash<QString, int>> fetchCommentCounts(QStringList postIds) const;

    // Publishes a discovery: a photo as a full version and a thumbnail (prepared one after the
    // other off the UI thread), or a video as it is; uploads to bucket "photos" under
    // "{user}/{ms}.jpg", "{user}/{ms}_thumb.jpg" or "{user}/{ms}.{ext}"; inserts the post last.
    // Fails with "Inte inloggad" when nobody is signed in, before anything is sent.
    QCoro::Task<> createPost(QByteArray bytes, QString caption, bool isVideo,
        std::optional<double> latitude, std::optional<double> longitude, QString placeName,
        QStringList tags, QString username, QString videoExtension) const;
    // Likes (once, however often asked) or unlikes a post for the signed-in user; does nothing
    // when nobody is signed in.
    QCoro::Task<> setLike(QString postId, bool like) const;
    // Adds a comment with its body trimmed; does nothing when nobody is signed in.
    QCoro::Task<> addComment(QString postId, QString username, QString body) const;
    QCoro::Task<> deleteComment(QString commentId) const;
    QCoro::Task<> moveToTrash(Post post) const;
    QCoro::Task<> restore(Post post) const;
    // Deletes the post's row, then removes its stored media (image or video, and thumbnail) in
    // one call, so a post deleted for good is no longer served at its addresses. A failure of
    // the row's delete reaches the caller and removes nothing; once the row is gone, a media
    // removal that fails (or an address that is not one of our objects) is only logged.
    QCoro::Task<> deleteForever(Post post) const;

    // Tags trimmed, empty ones dropped, repeats (exact comparison) dropped, first order kept.
    static QStringList cleanTags(const QStringList &tags);

    // The id of the signed-in user, if any, at this moment.
    std::optional<QString> signedInUserId() const;

private:
    SupabaseClient &m_client;
};

} // namespace lykoro
