#pragma once

// Small helpers shared by the server tests.
#include "test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace servertest {

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
inline QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

inline QString errorCode(const lykoro::test::HttpResult &r)
{
    return r.json().object().value(QStringLiteral("code")).toString();
}

// The values of one key in every row of a JSON array answer, in order.
inline QStringList column(const lykoro::test::HttpResult &r, const QString &key)
{
    QStringList values;
    for (const QJsonValue &row : r.json().array())
        values.append(row.toObject().value(key).toString());
    return values;
}

inline lykoro::test::Headers with(lykoro::test::Headers headers, const lykoro::test::Headers &more)
{
    headers.append(more);
    return headers;
}

// A signed-in user of a test server.
struct User {
    QString id;
    QString token;
};

inline User signIn(lykoro::test::TestServer &server, const QString &email)
{
    const QJsonObject session = server.signIn(email);
    return {session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
        session.value(QStringLiteral("access_token")).toString()};
}

} // namespace servertest
