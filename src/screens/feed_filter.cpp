#include "feed_filter.h"

#include <QSet>
#include <algorithm>

namespace lykoro {

QList<FeedRow> visibleFeedRows(const QList<Post> &posts, const LikeData &likes,
    const QHash<QString, int> &commentCounts, const FeedFilter &filter,
    const std::optional<QString> &myId)
{
    QList<FeedRow> rows;
    rows.reserve(posts.size());
    for (const Post &post : posts) {
        const bool own = myId && post.userId() == *myId;
        if (filter.mode == FeedMode::mine && !own)
            continue;
        if (!filter.tag.isEmpty() && !post.tags().contains(filter.tag, Qt::CaseSensitive))
            continue;
        rows.append(FeedRow{
            .post = post,
            .likeCount = likes.count(post.id()),
            .liked = likes.isLiked(post.id()),
            .commentCount = commentCounts.value(post.id(), 0),
            .own = own,
        });
    }
    return rows;
}

QStringList feedPostIds(const QList<Post> &posts)
{
    QStringList ids;
    ids.reserve(posts.size());
    for (const Post &post : posts)
        ids.append(post.id());
    return ids;
}

QStringList allFeedTags(const QList<Post> &posts)
{
    QSet<QString> seen;
    QStringList tags;
    for (const Post &post : posts) {
        for (const QString &tag : post.tags()) {
            if (tag.isEmpty() || seen.contains(tag))
                continue;
            seen.insert(tag);
            tags.append(tag);
        }
    }
    // QString's operator< compares UTF-16 code units, capitals before small letters.
    std::sort(tags.begin(), tags.end());
    return tags;
}

QString feedTitle(const FeedFilter &filter)
{
    if (!filter.tag.isEmpty())
        return QLatin1Char('#') + filter.tag;
    if (filter.mode == FeedMode::mine)
        return QStringLiteral("Mina inlägg");
    return QStringLiteral("Lykoro");
}

QString feedEmptyTitle(const FeedFilter &filter)
{
    if (!filter.tag.isEmpty())
        return QStringLiteral("Inga inlägg med #") + filter.tag;
    if (filter.mode == FeedMode::mine)
        return QStringLiteral("Du har inga inlägg än");
    return QStringLiteral("Inga upptäckter än");
}

} // namespace lykoro
