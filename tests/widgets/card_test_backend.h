#pragma once

#include "client_test_util.h"
#include "feed_repo.h"
#include "service_registry.h"
#include "service_wiring.h"
#include "test_server.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace lykoro::test {

// The real local server with one signed-in client and its services wired as in the
// application, and ways to put posts there and to look at them straight on the server.
class CardTestBackend {
public:
    CardTestBackend() = default;

    // Starts the client against the server, signed in as `email`.
    bool start(const QString &email = QStringLiteral("kort@example.com"))
    {
        if (!m_server.isRunning())
            return false;
        m_client = makeClient(m_server.baseUrl(), m_server.publishableKey(), m_store.path());
        await(m_client->initialize());
        signInClient(*m_client, m_server, email);
        const auto session = m_client->auth().currentSession();
        if (!session)
            return false;
        m_userId = session->user.id;
        m_token = session->accessToken;
        m_services = std::make_unique<ServiceRegistry>();
        wireServices(*m_services, *m_client);
        return true;
    }
    void stop()
    {
        m_services.reset();
        m_client.reset();
    }

    TestServer &server() { return m_server; }
    ServiceRegistry &services() { return *m_services; }
    FeedRepo &repo() { return m_services->get<FeedRepo>(); }
    const QString &userId() const { return m_userId; }

    // A photo post of the signed-in user, published the way the application publishes one
    // (full picture and thumbnail in storage); the post as the feed reads it back.
    Post publishPhoto(const QString &caption, const QSize &size = QSize(96, 64))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x3f, 0xa7, 0xd6));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        await(repo().createPost(jpeg, caption, false, std::nullopt, std::nullopt, QString(), {},
            QStringLiteral("kort"), QString()));
        return newest();
    }

    // The newest post the signed-in user can read.
    Post newest()
    {
        const QList<Post> posts = await(repo().recentPosts());
        return posts.isEmpty() ? Post() : posts.first();
    }

    // Whether the post is in the trash, read straight from the server as its author; nothing
    // when the server has no such post.
    std::optional<bool> isTrashed(const QString &postId)
    {
        const HttpResult result
            = m_server.send("GET", QStringLiteral("/rest/v1/posts?select=trashed&id=eq.") + postId,
                {}, m_server.headers(m_token));
        const QJsonArray rows = result.json().array();
        if (result.status != 200 || rows.size() != 1)
            return std::nullopt;
        return rows.first().toObject().value(QStringLiteral("trashed")).toBool();
    }

private:
    TestServer m_server;
    QTemporaryDir m_store;
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<ServiceRegistry> m_services;
    QString m_userId;
    QString m_token;
};

} // namespace lykoro::test
