#pragma once

#include "error.h"
#include "live_query.h"
#include "test_server.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

namespace lykoro::test {

// Reads /rest/v1/<path-and-query> as the given user (empty token: the anonymous role) and
// returns the rows; an error answer or a network failure is thrown as lykoro::Error.
QCoro::Task<QJsonArray> readRows(
    QNetworkAccessManager *network, QUrl baseUrl, QString key, QString token, QString pathAndQuery);

// A fetch for a live query over `posts`: trashed = false, newest first, nulls last, at most
// `limit` rows. Reads the server address at each call, so that it follows a restarted server.
LiveQuery::Fetch postsFetch(QNetworkAccessManager *network, std::function<QUrl()> baseUrl,
    QString key, QString token, int limit);

// Counts the reads a live query makes.
struct FetchCounter {
    int started = 0;
    int finished = 0;
};
LiveQuery::Fetch counted(std::shared_ptr<FetchCounter> counter, LiveQuery::Fetch inner);

// The feed's live query: posts that are not in the trash, newest first, `limit` rows.
LiveQueryShape feedShape(int limit = 300);

// Inserts one post as the user and returns the stored row ({} on failure).
QJsonObject insertPost(TestServer &server, const QString &token, QJsonObject values);
// Inserts several posts in one request; returns how many rows the server stored.
int insertPosts(TestServer &server, const QString &token, const QJsonArray &rows);
// PATCHes /rest/v1/posts?id=eq.<id>; returns the HTTP status.
int updatePost(TestServer &server, const QString &token, const QString &id, QJsonObject values);
// DELETEs the post; returns the HTTP status.
int deletePost(TestServer &server, const QString &token, const QString &id);

// The ids of a list of rows, joined by ','.
QString idsOf(const QJsonArray &rows);

// Records what a live query emits.
class LiveRecorder : public QObject {
    Q_OBJECT
public:
    explicit LiveRecorder(LiveQuery *query);

    QList<QJsonArray> lists;
    QList<Error> errors;

    QJsonArray last() const { return lists.isEmpty() ? QJsonArray() : lists.last(); }
    QString lastIds() const { return idsOf(last()); }
};

} // namespace lykoro::test
