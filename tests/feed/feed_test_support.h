#pragma once

#include "client_test_util.h"
#include "models/post.h"
#include "test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <memory>

// Helpers for the repository tests: signed-in clients of the real server and rows written
// straight over HTTP, so that what the repository reads does not depend on what it writes.
namespace lykoro::test {

// A client of `baseUrl` signed in as `email` through the real one-time-code flow.
struct SignedInClient {
    QTemporaryDir store;
    std::unique_ptr<SupabaseClient> client;
    QString userId;
    QString token;

    SignedInClient(TestServer &server, const QUrl &baseUrl, const QString &email)
    {
        client = makeClient(baseUrl, server.publishableKey(), store.path());
        signInClient(*client, server, email);
        const auto session = client->auth().currentSession();
        if (session) {
            userId = session->user.id;
            token = session->accessToken;
        }
    }
};

// A row of "posts"; an undefined QJsonValue leaves the column out, null stores null.
inline QJsonObject postRow(const QString &id, const QString &userId, const QJsonValue &createdAt,
    bool trashed = false, const QJsonValue &latitude = QJsonValue::Null,
    const QJsonValue &longitude = QJsonValue::Null)
{
    QJsonObject row;
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("user_id"), userId);
    row.insert(QStringLiteral("username"), QString(QStringLiteral("user ") + userId.left(4)));
    row.insert(
        QStringLiteral("image_url"), QString(QStringLiteral("http://example.invalid/") + id));
    row.insert(QStringLiteral("media_type"), QStringLiteral("image"));
    row.insert(QStringLiteral("tags"), QJsonArray{QStringLiteral("sten")});
    row.insert(QStringLiteral("trashed"), trashed);
    row.insert(QStringLiteral("latitude"), latitude);
    row.insert(QStringLiteral("longitude"), longitude);
    if (!createdAt.isUndefined())
        row.insert(QStringLiteral("created_at"), createdAt);
    return row;
}

// Inserts rows (one request, as the user of `token`); true when the server took them.
inline bool insertRows(
    TestServer &server, const QString &token, const QString &table, const QJsonArray &rows)
{
    Headers headers = server.headers(token);
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    headers.append(qMakePair(QByteArray("Prefer"), QByteArray("return=minimal")));
    const HttpResult result = server.send("POST", QStringLiteral("/rest/v1/") + table,
        QJsonDocument(rows).toJson(QJsonDocument::Compact), headers);
    return result.status == 201;
}

// Rows of `table` as the user of `token` reads them; `query` without the leading '?'.
inline QJsonArray readRows(
    TestServer &server, const QString &token, const QString &table, const QString &query)
{
    const HttpResult result = server.send("GET",
        QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + query, {}, server.headers(token));
    return result.json().array();
}

inline QStringList idsOf(const QList<Post> &posts)
{
    QStringList ids;
    for (const Post &post : posts)
        ids << post.id();
    return ids;
}

// The decoded query items of a recorded request, in the order sent.
inline QList<QPair<QString, QString>> queryItems(const QByteArray &target)
{
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return {};
    return QUrlQuery(QString::fromUtf8(target.mid(mark + 1))).queryItems(QUrl::FullyDecoded);
}

} // namespace lykoro::test
