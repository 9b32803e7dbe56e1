#pragma once

#include "error.h"
#include "models/post.h"

#include <QJsonArray>
#include <QList>
#include <QObject>

namespace lykoro {

class LiveQuery;

// The live feed handed out by FeedRepo::feedStream: every list its live query delivers, turned
// into posts. Deleting the stream cancels it and ends its live query.
class FeedStream : public QObject {
    Q_OBJECT

public:
    // Takes `query` over as a child; connect to the signals before the event loop runs again.
    explicit FeedStream(LiveQuery *query, QObject *parent = nullptr);

    // False once the live query has ended for good (its first read failed).
    bool isActive() const;

Q_SIGNALS:
    // A complete, newest-first list; replaces every list before it.
    void postsChanged(const QList<lykoro::Post> &posts);
    // A failed read or subscription, or a delivered row that is not a post.
    void failed(const lykoro::Error &error);

private:
    void deliver(const QJsonArray &rows);

    LiveQuery *m_query;
};

} // namespace lykoro
