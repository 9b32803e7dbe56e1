#include "feed_post_model.h"

#include "logging.h"

#include <algorithm>
#include <vector>

namespace lykoro {

namespace {

// Counts of "on" places in a row of places, with on/off and prefix counts in O(log n).
class PrefixCounter {
public:
    explicit PrefixCounter(qsizetype size)
        : m_tree(size_t(size) + 1, 0)
    {
    }
    void add(qsizetype place, int delta)
    {
        for (size_t i = size_t(place) + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }
    // How many places before `place` are on.
    int before(qsizetype place) const
    {
        int sum = 0;
        for (size_t i = size_t(place); i > 0; i -= i & (~i + 1))
            sum += m_tree[i];
        return sum;
    }

private:
    std::vector<int> m_tree;
};

// Which of `values` (all different) form a longest increasing run, not necessarily adjacent.
std::vector<bool> longestIncreasing(const std::vector<qsizetype> &values)
{
    const size_t n = values.size();
    std::vector<qsizetype> tails; // for each length, the index ending the smallest such run
    std::vector<qsizetype> previous(n, -1);
    for (size_t j = 0; j < n; ++j) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[j],
            [&values](qsizetype index, qsizetype value) { return values[size_t(index)] < value; });
        if (at != tails.begin())
            previous[j] = *(at - 1);
        if (at == tails.end())
            tails.push_back(qsizetype(j));
        else
            *at = qsizetype(j);
    }
    std::vector<bool> in(n, false);
    for (qsizetype j = tails.empty() ? -1 : tails.back(); j >= 0; j = previous[size_t(j)])
        in[size_t(j)] = true;
    return in;
}

} // namespace

FeedPostModel::FeedPostModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int FeedPostModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FeedPostModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FeedRow &row = m_rows.at(index.row());
    switch (role) {
    case PostRole:
        return QVariant::fromValue(row.post);
    case PostIdRole:
        return row.post.id();
    case LikeCountRole:
        return row.likeCount;
    case LikedRole:
        return row.liked;
    case CommentCountRole:
        return row.commentCount;
    case OwnRole:
        return row.own;
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedPostModel::roleNames() const
{
    return {
        {PostRole, "post"},
        {PostIdRole, "postId"},
        {LikeCountRole, "likeCount"},
        {LikedRole, "liked"},
        {CommentCountRole, "commentCount"},
        {OwnRole, "own"},
    };
}

void FeedPostModel::setRows(QList<FeedRow> rows)
{
    const qsizetype countBefore = m_rows.size();

    // Ids are the rows' identity: a repeated id would make two rows one.
    QHash<QString, qsizetype> wantedAt;
    wantedAt.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size();) {
        if (wantedAt.contains(rows.at(i).post.id())) {
            qCDebug(lcUi).noquote() << "The feed lists post" << rows.at(i).post.id()
                                    << "twice; the later row is left out";
            rows.removeAt(i);
            continue;
        }
        wantedAt.insert(rows.at(i).post.id(), i);
        ++i;
    }

    removeGone(wantedAt);
    moveOutOfOrder(rows, wantedAt);
    insertAndUpdate(rows);

    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();
}

void FeedPostModel::removeGone(const QHash<QString, qsizetype> &wanted)
{
    // From the end, so that the rows still to look at keep their numbers; one signal per run.
    qsizetype i = m_rows.size() - 1;
    while (i >= 0) {
        if (wanted.contains(m_rows.at(i).post.id())) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i > 0 && !wanted.contains(m_rows.at(i - 1).post.id()))
            --i;
        beginRemoveRows({}, int(i), int(last));
        m_rows.remove(i, last - i + 1);
        endRemoveRows();
        --i;
    }
}

// Every row left is wanted. The rows whose wanted places already rise in their present order (a
// longest such run) stay where they are; each other row is moved once, right behind the row
// that comes before it in the wanted order. A row's present place is found with a prefix count
// over an order of "places" that holds every row's present place and every moved row's new
// place: each moved row's new place sits just behind its predecessor, so the whole work is
// O(n log n).
void FeedPostModel::moveOutOfOrder(
    const QList<FeedRow> &wanted, const QHash<QString, qsizetype> &wantedAt)
{
    const qsizetype kept = m_rows.size();
    std::vector<qsizetype> target(static_cast<size_t>(kept));
    for (qsizetype j = 0; j < kept; ++j)
        target[size_t(j)] = wantedAt.value(m_rows.at(j).post.id());
    const std::vector<bool> stays = longestIncreasing(target);
    if (std::all_of(stays.begin(), stays.end(), [](bool b) { return b; }))
        return;

    // The kept rows (by present number) in the wanted order.
    std::vector<qsizetype> byTarget(size_t(wanted.size()), -1);
    for (qsizetype j = 0; j < kept; ++j)
        byTarget[size_t(target[size_t(j)])] = j;
    std::vector<qsizetype> inOrder;
    inOrder.reserve(size_t(kept));
    for (const qsizetype j : byTarget) {
        if (j >= 0)
            inOrder.push_back(j);
    }

    // The rows to move behind each staying row (index j + 1), or in front of all (index 0).
    std::vector<std::vector<qsizetype>> behind(size_t(kept) + 1);
    qsizetype anchor = 0;
    for (const qsizetype j : inOrder) {
        if (stays[size_t(j)])
            anchor = j + 1;
        else
            behind[size_t(anchor)].push_back(j);
    }
    std::vector<qsizetype> oldPlace(static_cast<size_t>(kept));
    std::vector<qsizetype> newPlace(size_t(kept), -1);
    qsizetype places = 0;
    for (const qsizetype j : behind[0])
        newPlace[size_t(j)] = places++;
    for (qsizetype j = 0; j < kept; ++j) {
        oldPlace[size_t(j)] = places++;
        if (stays[size_t(j)]) {
            for (const qsizetype m : behind[size_t(j) + 1])
                newPlace[size_t(m)] = places++;
        }
    }

    PrefixCounter present(places);
    for (qsizetype j = 0; j < kept; ++j)
        present.add(oldPlace[size_t(j)], 1);
    for (const qsizetype j : inOrder) {
        if (stays[size_t(j)])
            continue;
        const int from = present.before(oldPlace[size_t(j)]);
        present.add(oldPlace[size_t(j)], -1);
        const int to = present.before(newPlace[size_t(j)]);
        present.add(newPlace[size_t(j)], 1);
        if (from == to)
            continue;
        // The destination counts rows before the move: one further down when moving down.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        m_rows.move(from, to);
        endMoveRows();
    }
}

void FeedPostModel::insertAndUpdate(QList<FeedRow> &wanted)
{
    const qsizetype n = wanted.size();
    qsizetype i = 0;
    while (i < n) {
        if (i < m_rows.size() && m_rows.at(i).post.id() == wanted.at(i).post.id()) {
            FeedRow &row = m_rows[i];
            FeedRow &next = wanted[i];
            QList<int> roles;
            if (!(row.post == next.post))
                roles << PostRole;
            if (row.likeCount != next.likeCount)
                roles << LikeCountRole;
            if (row.liked != next.liked)
                roles << LikedRole;
            if (row.commentCount != next.commentCount)
                roles << CommentCountRole;
            if (row.own != next.own)
                roles << OwnRole;
            if (!roles.isEmpty()) {
                row = std::move(next);
                const QModelIndex at = index(int(i));
                Q_EMIT dataChanged(at, at, roles);
            }
            ++i;
            continue;
        }
        // New rows up to the next kept one (the kept rows are in the wanted order by now).
        qsizetype end = i + 1;
        if (i < m_rows.size()) {
            const QString &nextKept = m_rows.at(i).post.id();
            while (end < n && wanted.at(end).post.id() != nextKept)
                ++end;
        } else {
            end = n;
        }
        beginInsertRows({}, int(i), int(end - 1));
        m_rows.insert(i, end - i, FeedRow{});
        for (qsizetype k = i; k < end; ++k)
            m_rows[k] = std::move(wanted[k]);
        endInsertRows();
        i = end;
    }
    // Only rows no longer wanted can be left over, and those were removed first; this only
    // guards the model against a fault above.
    if (m_rows.size() > n) {
        beginRemoveRows({}, int(n), int(m_rows.size() - 1));
        m_rows.resize(n);
        endRemoveRows();
    }
}

} // namespace lykoro
