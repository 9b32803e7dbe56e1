#include "feed_screen.h"
#include "feed_test_support.h"
#include "screen_test_support.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "user_profile_screen.h"

#include <QTest>
#include <functional>

using namespace lykoro;
using namespace lykoro::test;

namespace {

constexpr int posts = 120;
constexpr int likers = 10; // each likes every post: 1 200 like rows
constexpr int waitMs = 20000;

int commentsOf(int i)
{
    return 5 + i % 7; // 5 to 11 each, about 1 000 in all
}

QString postId(int i)
{
    return QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'));
}

} // namespace

// The feed and a user's page against a server that answers at most 1000 rows per read, while
// the likes and comments of the posts they show are more than that: every card shows its exact
// numbers.
class TestCountsPastCap : public QObject {
    Q_OBJECT

private:
    TestServer m_server; // the hosted default cap
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    User m_author;

    template <class Screen> static QString wrongCard(const Screen &screen)
    {
        for (int i = 0; i < posts; ++i) {
            const FeedRow row = rowOf(screen, postId(i));
            if (row.likeCount != likers || row.commentCount != commentsOf(i) || !row.liked)
                return QStringLiteral("%1: %2 likes, %3 comments")
                    .arg(postId(i))
                    .arg(row.likeCount)
                    .arg(row.commentCount);
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.errorText()));
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        signInClient(*m_client, m_server, QStringLiteral("author@example.com"));
        const auto session = m_client->auth().currentSession();
        QVERIFY(session);
        m_author = {session->user.id, session->accessToken};
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);

        QJsonArray rows, comments;
        for (int i = 0; i < posts; ++i) {
            rows.append(postRow(postId(i), m_author.id,
                QDateTime(QDate(2025, 5, 1), QTime(0, 0), Qt::UTC)
                    .addSecs(60 * i)
                    .toString(Qt::ISODate)));
            for (int c = 0; c < commentsOf(i); ++c)
                comments.append(QJsonObject{{"post_id", postId(i)}, {"user_id", m_author.id},
                    {"username", "author"}, {"body", "ja"}});
        }
        QVERIFY(insertRows(m_server, m_author.token, QStringLiteral("posts"), rows));
        QVERIFY(insertRows(m_server, m_author.token, QStringLiteral("comments"), comments));
        for (int k = 0; k < likers; ++k) {
            const User liker = k == 0
                ? m_author
                : signUp(m_server, QStringLiteral("liker%1@example.com").arg(k));
            QJsonArray likes;
            for (int i = 0; i < posts; ++i)
                likes.append(QJsonObject{{"post_id", postId(i)}, {"user_id", liker.id}});
            QVERIFY(insertRows(m_server, liker.token, QStringLiteral("post_likes"), likes));
        }
    }
    void cleanupTestCase()
    {
        m_services.reset();
        m_client.reset();
    }

    void feedShowsExactNumbers()
    {
        FeedController feed(*m_services);
        feed.start();
        const bool exact = QTest::qWaitFor(
            [&] { return feed.allPosts().size() == posts && wrongCard(feed).isEmpty(); }, waitMs);
        QCOMPARE(feed.allPosts().size(), posts);
        QVERIFY2(exact, qPrintable(wrongCard(feed)));
        // A refresh reads the numbers again and keeps them exact.
        await(feed.refreshPostsTask());
        QVERIFY2(wrongCard(feed).isEmpty(), qPrintable(wrongCard(feed)));
    }

    void profileShowsExactNumbers()
    {
        UserProfileController profile(*m_services);
        profile.setUserId(m_author.id);
        profile.setUsername(QStringLiteral("author"));
        await(profile.loadTask());
        QCOMPARE(shownIds(profile).size(), posts);
        QVERIFY2(wrongCard(profile).isEmpty(), qPrintable(wrongCard(profile)));
    }
};

QTEST_GUILESS_MAIN(TestCountsPastCap)
#include "tst_counts_past_cap.moc"
