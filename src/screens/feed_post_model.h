#pragma once

#include "models/post.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// What one card of the feed shows: the post and its numbers as they stand now.
struct FeedRow {
    Post post;
    int likeCount = 0;
    bool liked = false;
    int commentCount = 0;
    bool own = false; // written by the signed-in user

    bool operator==(const FeedRow &) const = default;
};

// The visible rows of the feed. A new list updates the rows in place with the fewest changes
// (rows that stay keep their row and delegate, only changed roles are reported, removed rows go,
// new rows come in at their place, rows that changed place are moved), so delegates, the scroll
// position and loaded images survive a live update. The model is never reset.
class FeedPostModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the feed's rows come from FeedController.posts")
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)

public:
    enum Role {
        PostRole = Qt::UserRole + 1,
        PostIdRole,
        LikeCountRole,
        LikedRole,
        CommentCountRole,
        OwnRole,
    };
    Q_ENUM(Role)

    explicit FeedPostModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<FeedRow> &rows() const { return m_rows; }

    // Makes `rows` the model's rows, in that order. Rows are told apart by their post's id; of
    // rows with the same id only the first is kept.
    void setRows(QList<FeedRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    int rowCountValue() const { return int(m_rows.size()); }

    void removeGone(const QHash<QString, qsizetype> &wanted);
    void moveOutOfOrder(const QList<FeedRow> &wanted, const QHash<QString, qsizetype> &wantedAt);
    void insertAndUpdate(QList<FeedRow> &wanted);

    QList<FeedRow> m_rows;
};

} // namespace lykoro
