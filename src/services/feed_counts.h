#pragma once

#include "models/like_data.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <string>

namespace lykoro {

// Counting over the JSON answers of reads of "post_likes" or "comments": one pass over the rows
// straight from each answer's bytes, with a hash map, without building a JSON tree first. These
// rows are read again on every refresh of the feed, so this is where the time goes. A count may
// span several answers (the pages of one read, the reads of several groups of posts): the
// tallies add them up answer by answer.
//
// An answer is a JSON array of row objects (an empty answer counts as no rows, a single object
// as one row). Every row's "post_id" must be text: a row without one, with another kind of
// value, or an answer that is not such JSON fails with lykoro::Error.

// Likes per post id, and the post ids whose row has the given user as its "user_id".
class LikeTally {
public:
    explicit LikeTally(const std::optional<QString> &userId);
    // Adds the rows of one answer; returns how many rows it held.
    qsizetype add(const QByteArray &json);
    LikeData result() const;

private:
    std::optional<std::string> m_me;
    QHash<QString, int> m_counts;
    QSet<QString> m_mine;
};

// Rows per post id of "comments".
class CommentTally {
public:
    // Adds the rows of one answer; returns how many rows it held.
    qsizetype add(const QByteArray &json);
    QHash<QString, int> result() const { return m_counts; }

private:
    QHash<QString, int> m_counts;
};

// The counts of one answer alone.
LikeData countLikeRows(const QByteArray &json, const std::optional<QString> &userId);
QHash<QString, int> countCommentRows(const QByteArray &json);

} // namespace lykoro
