#pragma once

#include "feed_post_model.h"
#include "models/feed_mode.h"
#include "models/like_data.h"
#include "models/post.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lykoro {

// The feed's two filters: by author (the mode) and by one tag ("" for none).
struct FeedFilter {
    FeedMode mode = FeedMode::latest;
    QString tag;

    bool operator==(const FeedFilter &) const = default;
};

// The rows the feed shows: the posts, in their order, that pass both filters (in mode mine only
// posts of `myId`, none when nobody is signed in; with a tag only posts carrying exactly that
// tag, letter case included), each with its like count and comment count (0 when absent),
// whether the signed-in user likes it and whether it is theirs.
QList<FeedRow> visibleFeedRows(const QList<Post> &posts, const LikeData &likes,
    const QHash<QString, int> &commentCounts, const FeedFilter &filter,
    const std::optional<QString> &myId);

// Every distinct tag of `posts`, whatever the filters, sorted by UTF-16 code units (so Sten,
// sten, ödla). Empty tags are left out: choosing one could not be told from choosing none.
QStringList allFeedTags(const QList<Post> &posts);

// The ids of `posts`, in order: the posts whose like and comment counts a screen reads.
QStringList feedPostIds(const QList<Post> &posts);

// The title bar's text, and the title of the message shown when no post passes the filters.
QString feedTitle(const FeedFilter &filter);
QString feedEmptyTitle(const FeedFilter &filter);

} // namespace lykoro
