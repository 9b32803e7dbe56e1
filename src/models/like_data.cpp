/*
 * Implements the one out-of-line member of LikeData, which flips one post's like state on copies
 * of both collections.
 */
#include "models/like_data.h"

#include <algorithm>

namespace lykoro {

LikeData LikeData::toggled(const QString &postId) const
{
    QHash<QString, int> counts = m_counts;
    QSet<QString> likedByMe = m_likedByMe;
    // remove() returns true only when the id was in the set, and that decides which way the toggle
    // goes.
    if (likedByMe.remove(postId)) {
        counts.insert(postId, std::max(0, m_counts.value(postId, 1) - 1));
    } else {
        likedByMe.insert(postId);
        counts.insert(postId, m_counts.value(postId, 0) + 1);
    }
    return LikeData(std::move(counts), std::move(likedByMe));
}

} // namespace lykoro
