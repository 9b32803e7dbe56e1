/*
 * Turns each row list the live query delivers into posts and passes it on as postsChanged, and its
 * failures on as failed; the stream owns the query, so deleting the stream ends it.
 */
#include "feed_stream.h"

#include "live_query.h"
#include "logging.h"

namespace lykoro {

FeedStream::FeedStream(LiveQuery *query, QObject *parent)
    : QObject(parent)
    , m_query(query)
{
    m_query->setParent(this);
    connect(m_query, &LiveQuery::rowsChanged, this, &FeedStream::deliver);
    connect(m_query, &LiveQuery::failed, this, &FeedStream::failed);
}

bool FeedStream::isActive() const
{
    return m_query->isActive();
}

void FeedStream::deliver(const QJsonArray &rows)
{
    QList<Post> posts;
    posts.reserve(rows.size());
    // One row that is not a post drops the whole list, so no partial feed is ever emitted.
    try {
        for (const QJsonValue &row : rows)
            posts.append(Post::fromMap(row.toObject()));
    } catch (const Error &error) {
        qCWarning(lcFeed).noquote()
            << "The feed's rows could not be read as posts:" << logging::described(error);
        Q_EMIT failed(error);
        return;
    }
    Q_EMIT postsChanged(posts);
}

} // namespace lykoro
