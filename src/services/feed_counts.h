#pragma once

#include "models/like_data.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace lykoro {

// Counting over the JSON answer of a read of "post_likes" or "comments": one pass over the rows
// straight from the answer's bytes, with a hash map, without building a JSON tree first. These
// tables are read whole on every refresh of the feed, so this is where the time goes.
//
// The answer is a JSON array of row objects (an empty answer counts as no rows, a single object
// as one row). Every row's "post_id" must be text: a row without one, with another kind of
// value, or an answer that is not such JSON fails with lykoro::Error.

// Likes per post id, and the post ids whose row has `userId` as its "user_id".
LikeData countLikeRows(const QByteArray &json, const std::optional<QString> &userId);

// Rows per post id of "comments".
QHash<QString, int> countCommentRows(const QByteArray &json);

} // namespace lykoro
