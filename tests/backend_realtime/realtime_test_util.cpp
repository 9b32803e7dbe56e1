/*
 * Helpers for driving live queries against a local server. readRows and postsFetch build the REST
 * reads a LiveQuery runs as its fetch, and counted wraps any fetch to tally reads started and
 * finished. feedShape describes the same posts feed for the query itself. The write helpers
 * insert, patch and delete posts through TestServer so the change feed has something to report.
 * LiveRecorder keeps every list and error a query emits, which tests inspect through last and
 * lastIds.
 */
#include "realtime_test_util.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace lykoro::test {

QCoro::Task<QJsonArray> readRows(
    QNetworkAccessManager *network, QUrl baseUrl, QString key, QString token, QString pathAndQuery)
{
    // StrictMode makes parsing reject malformed input rather than adjust it. pathAndQuery is
    // appended as given, so callers must pass it already URL-safe.
    QNetworkRequest request(
        QUrl(baseUrl.toString() + QStringLiteral("/rest/v1/") + pathAndQuery, QUrl::StrictMode));
    request.setRawHeader("apikey", key.toUtf8());
    // With an empty token, the key doubles as the bearer value.
    request.setRawHeader("Authorization", "Bearer " + (token.isEmpty() ? key : token).toUtf8());
    // A 20 s transfer timeout ends a stalled read, so the awaiting test gets an error rather than
    // hanging.
    request.setTransferTimeout(20000);
    // unique_ptr deletes the reply on every exit from the coroutine, including the throws below.
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    // Status 0 means no HTTP answer arrived at all, for example a refused connection or a timeout,
    // so the network error text is the only message.
    if (status == 0)
        throw Error(reply->errorString());
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Error answers are read as a JSON object with message and code. A body that is not JSON gives
    // empty strings but keeps the status.
    if (status >= 400) {
        const QJsonObject object = doc.object();
        throw Error(object.value(QStringLiteral("message")).toString(), status,
            object.value(QStringLiteral("code")).toString());
    }
    if (!doc.isArray())
        throw Error(QStringLiteral("Not a list of rows"));
    co_return doc.array();
}

LiveQuery::Fetch postsFetch(QNetworkAccessManager *network, std::function<QUrl()> baseUrl,
    QString key, QString token, int limit)
{
    // Captures by value so the fetch outlives the caller's locals. baseUrl() is called on every
    // fetch, while key, token and limit stay fixed.
    return [=]() {
        QString query = QStringLiteral("posts?select=*&trashed=eq.false"
                                       "&order=created_at.desc.nullslast");
        // A limit of 0 or below sends no limit, so the read returns every untrashed post.
        if (limit > 0)
            query += QStringLiteral("&limit=") + QString::number(limit);
        return readRows(network, baseUrl(), key, token, query);
    };
}

namespace {

QCoro::Task<QJsonArray> countedRead(std::shared_ptr<FetchCounter> counter, LiveQuery::Fetch inner)
{
    // started rises on the first resume, before the inner read runs. The Done guard's destructor
    // raises finished whenever the frame ends, whether inner returns, throws or the coroutine is
    // destroyed mid-read, so a failed read still counts as finished.
    ++counter->started;
    struct Done {
        FetchCounter *c;
        ~Done() { ++c->finished; }
    } done{counter.get()};
    co_return co_await inner();
}

} // namespace

LiveQuery::Fetch counted(std::shared_ptr<FetchCounter> counter, LiveQuery::Fetch inner)
{
    // The counter is shared, so every copy of the fetch and the test itself see the same struct;
    // each call starts a new countedRead.
    return [counter, inner]() { return countedRead(counter, inner); };
}

// Mirrors the filter and order of postsFetch's query, and its default limit of 300 matches the
// limit the tests pass there.
LiveQueryShape feedShape(int limit)
{
    LiveQueryShape shape;
    shape.table = QStringLiteral("posts");
    shape.primaryKey = QStringLiteral("id");
    shape.eqColumn = QStringLiteral("trashed");
    shape.eqValue = false;
    shape.orderColumn = QStringLiteral("created_at");
    shape.descending = true;
    shape.limit = limit;
    return shape;
}

namespace {

Headers writeHeaders(TestServer &server, const QString &token)
{
    Headers headers = server.headers(token);
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // Prefer: return=representation asks for the written rows in the answer, which insertPost and
    // insertPosts read back.
    headers.append(qMakePair(QByteArray("Prefer"), QByteArray("return=representation")));
    return headers;
}

} // namespace

QJsonObject insertPost(TestServer &server, const QString &token, QJsonObject values)
{
    const HttpResult result = server.send("POST", QStringLiteral("/rest/v1/posts"),
        QJsonDocument(values).toJson(QJsonDocument::Compact), writeHeaders(server, token));
    // Anything but 201 Created gives an empty object, which callers test with isEmpty.
    if (result.status != 201)
        return {};
    // A single-object insert comes back as a one-element array; first() takes that row.
    return result.json().array().first().toObject();
}

int insertPosts(TestServer &server, const QString &token, const QJsonArray &rows)
{
    const HttpResult result = server.send("POST", QStringLiteral("/rest/v1/posts"),
        QJsonDocument(rows).toJson(QJsonDocument::Compact), writeHeaders(server, token));
    // -1 keeps a failed request apart from a 201 that stored zero rows.
    return result.status == 201 ? int(result.json().array().size()) : -1;
}

int updatePost(TestServer &server, const QString &token, const QString &id, QJsonObject values)
{
    // The id is appended as given into the eq filter, and only the status is returned, not the
    // changed rows.
    return server
        .send("PATCH", QStringLiteral("/rest/v1/posts?id=eq.") + id,
            QJsonDocument(values).toJson(QJsonDocument::Compact), writeHeaders(server, token))
        .status;
}

int deletePost(TestServer &server, const QString &token, const QString &id)
{
    return server
        .send(
            "DELETE", QStringLiteral("/rest/v1/posts?id=eq.") + id, {}, writeHeaders(server, token))
        .status;
}

QString idsOf(const QJsonArray &rows)
{
    QStringList ids;
    // A row without a string id adds an empty entry, so the join keeps one slot per row; an empty
    // array gives an empty string.
    for (const QJsonValue &row : rows)
        ids << row.toObject().value(QStringLiteral("id")).toString();
    return ids.join(QLatin1Char(','));
}

LiveRecorder::LiveRecorder(LiveQuery *query)
{
    // Every emission is appended, so lists.size() counts how often the query reported. Tests use
    // this to check that a read found nothing new.
    connect(query, &LiveQuery::rowsChanged, this,
        [this](const QJsonArray &rows) { lists.append(rows); });
    connect(query, &LiveQuery::failed, this, [this](const Error &error) { errors.append(error); });
}

} // namespace lykoro::test
