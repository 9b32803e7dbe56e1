#pragma once

#include "feed_post_model.h"
#include "models/like_data.h"
#include "models/post.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace lykoro {

class ServiceRegistry;

// One user's discoveries outside the trash, newest first, with their like and comment counts
// and the optimistic like. The first load shows a spinner; later loads keep the list on screen
// until the new one replaces it, and a failed load keeps what was shown. Every step that waits
// checks afterwards that the controller still exists.
class UserProfileController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString title READ title NOTIFY usernameChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY usernameChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(lykoro::FeedPostModel *posts READ posts CONSTANT)

public:
    // Made by QML: the services come from the engine's registry.
    explicit UserProfileController(QObject *parent = nullptr);
    // Made by C++ with the services it uses; call load() to read the posts.
    explicit UserProfileController(ServiceRegistry &services, QObject *parent = nullptr);
    ~UserProfileController() override;

    QString userId() const { return m_userId; }
    void setUserId(const QString &userId);
    QString username() const { return m_username; }
    void setUsername(const QString &username);

    // "@{username}", and the text shown when the user has no discoveries.
    QString title() const;
    QString emptyText() const;
    // "{count} upptäckter", the same word for every count.
    QString countText() const;
    // True until the first load has ended, successfully or not; never true again.
    bool loading() const { return m_loading; }
    int count() const { return int(m_posts.size()); }
    FeedPostModel *posts() const { return m_model; }

    // What the rows were last computed from.
    const QList<Post> &allPosts() const { return m_posts; }
    const LikeData &likes() const { return m_likes; }
    const QHash<QString, int> &commentCounts() const { return m_commentCounts; }

    // Reads the posts, then the likes, then the comment counts, and shows all three at once.
    // A failure keeps what was shown, without a message.
    Q_INVOKABLE void load();
    // Likes or unlikes a post at once on screen, then writes it; a failed write loads again.
    Q_INVOKABLE void toggleLike(const QString &postId);

    // The same actions as tasks, for callers that wait for them.
    QCoro::Task<> loadTask();
    QCoro::Task<> toggleLikeTask(QString postId);

    void classBegin() override;
    // The first load starts once QML has set the user.
    void componentComplete() override { load(); }

Q_SIGNALS:
    void userIdChanged();
    void usernameChanged();
    void loadingChanged();
    void countChanged();

private:
    // Still pictures of the screen set its state directly.
    friend class SceneState;

    void setLoaded();
    void setPosts(QList<Post> posts);
    // Rebuilds the card rows from the posts and the social numbers.
    void recompute();

    QPointer<ServiceRegistry> m_services;
    FeedPostModel *m_model;
    QString m_userId;
    QString m_username;
    QList<Post> m_posts;
    LikeData m_likes;
    QHash<QString, int> m_commentCounts;
    bool m_loading = true;
    // Loads may overlap (a failed like and a trashed post both load): only the newest one's
    // answer is shown, so an older, slower answer cannot bring back a state already replaced.
    int m_loadsStarted = 0;
    // A still picture's signed-in user, in place of the session's.
    std::optional<QString> m_sceneUserId;
};

} // namespace lykoro
