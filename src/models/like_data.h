#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace lykoro {

// Like counts per post id and the ids of the posts the signed-in user likes. Immutable: a
// change builds a new LikeData from changed copies of the two collections.
class LikeData {
public:
    LikeData() = default;
    LikeData(QHash<QString, int> counts, QSet<QString> likedByMe)
        : m_counts(std::move(counts))
        , m_likedByMe(std::move(likedByMe))
    {
    }

    // The start value wherever like data is held before the first load.
    static const LikeData empty;

    const QHash<QString, int> &counts() const { return m_counts; }
    const QSet<QString> &likedByMe() const { return m_likedByMe; }

    // Likes of one post; 0 when it has no entry.
    int count(const QString &postId) const { return m_counts.value(postId, 0); }
    bool isLiked(const QString &postId) const { return m_likedByMe.contains(postId); }

    // The optimistic result of pressing "like" on a post. When it was liked: the id leaves the
    // set and the count drops by one (an absent count counts as 1), never below 0. Otherwise:
    // the id joins the set and the count rises by one (an absent count counts as 0).
    LikeData toggled(const QString &postId) const;

    bool operator==(const LikeData &) const = default;

private:
    QHash<QString, int> m_counts;
    QSet<QString> m_likedByMe;
};

inline const LikeData LikeData::empty{};

} // namespace lykoro
