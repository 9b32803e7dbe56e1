#pragma once

#include "feed_post_model.h"
#include "test_server.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Helpers shared by the screen controller tests: users and posts made straight on the local
// server, and the card rows a screen shows.
namespace lykoro::test {

// A user signed in straight on the server.
struct User {
    QString id;
    QString token;
};

inline User signUp(TestServer &server, const QString &email)
{
    const QJsonObject session = server.signIn(email);
    return {session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
        session.value(QStringLiteral("access_token")).toString()};
}

// Deletes a post straight on the server, as its owner; true when the server took it.
inline bool deletePost(TestServer &server, const User &owner, const QString &id)
{
    return server
               .send("DELETE", QStringLiteral("/rest/v1/posts?id=eq.") + id, {},
                   server.headers(owner.token))
               .status
        < 300;
}

// The post ids of the cards a screen (anything with posts() rows) shows, in order.
template <class Screen> QStringList shownIds(const Screen &screen)
{
    QStringList ids;
    for (const FeedRow &row : screen.posts()->rows())
        ids << row.post.id();
    return ids;
}

// The card row of a post, or a row with like count -1 when the post is not shown.
template <class Screen> FeedRow rowOf(const Screen &screen, const QString &id)
{
    for (const FeedRow &row : screen.posts()->rows()) {
        if (row.post.id() == id)
            return row;
    }
    FeedRow missing;
    missing.likeCount = -1;
    return missing;
}

} // namespace lykoro::test
