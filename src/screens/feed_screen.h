#pragma once

#include "feed_filter.h"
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
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace lykoro {

class AuthService;
class Error;
class FeedStream;
class ProfileService;
class ServiceRegistry;

// The home screen of a signed-in user: the live feed, filtered by author and tag, with like and
// comment counts and the optimistic like. The state is read-only to QML; the view changes it
// through the invokable actions. Every step that waits checks afterwards that the controller
// still exists: the view can go away while a request is out.
class FeedController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString tag READ tag NOTIFY tagChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY titleChanged)
    Q_PROPERTY(QStringList allTags READ allTags NOTIFY allTagsChanged)
    Q_PROPERTY(QString username READ username NOTIFY usernameChanged)
    Q_PROPERTY(lykoro::FeedPostModel *posts READ posts CONSTANT)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY visibleCountChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    enum Mode { Latest, Mine };
    Q_ENUM(Mode)

    // Made by QML: the services come from the engine's registry.
    explicit FeedController(QObject *parent = nullptr);
    // Made by C++ with the services it uses; call start() to follow the live feed.
    explicit FeedController(ServiceRegistry &services, QObject *parent = nullptr);
    ~FeedController() override;

    bool loaded() const { return m_loaded; }
    bool hasError() const { return m_hasError; }
    // The live feed's last failure as text; stays for the controller's life once set.
    QString errorText() const { return m_errorText; }
    Mode mode() const;
    QString tag() const { return m_filter.tag; }
    QString title() const { return feedTitle(m_filter); }
    QString emptyTitle() const { return feedEmptyTitle(m_filter); }
    QStringList allTags() const { return m_allTags; }
    QString username() const;
    FeedPostModel *posts() const { return m_model; }
    int visibleCount() const { return m_model->rowCount(); }
    bool refreshing() const { return m_refreshes > 0; }

    // The last list of posts and the social numbers the rows were computed from.
    const QList<Post> &allPosts() const { return m_posts; }
    const LikeData &likes() const { return m_likes; }
    const QHash<QString, int> &commentCounts() const { return m_commentCounts; }

    // Subscribes to the live feed and follows the profile. Called by QML when the view is
    // complete; C++ users call it directly. Without a registry (a preview) nothing is followed
    // and the screen stays not loaded.
    void start();

    // The author filter; clears the tag.
    Q_INVOKABLE void setMode(lykoro::FeedController::Mode mode);
    // The tag filter ("" for none); the mode stays.
    Q_INVOKABLE void setTag(const QString &tag);
    // Likes or unlikes a post at once on screen, then writes it; a failed write reads the like
    // data again, without a message.
    Q_INVOKABLE void toggleLike(const QString &postId);
    // Reads the newest posts again, then the social numbers. Failures are silent.
    Q_INVOKABLE void refreshPosts();
    // Reads the like and comment numbers again. Failures are silent.
    Q_INVOKABLE void refreshSocial();
    // Signs the user out; the gate then replaces the screen. A failure is logged only.
    Q_INVOKABLE void signOut();

    // The same actions as tasks, for callers that wait for them.
    QCoro::Task<> toggleLikeTask(QString postId);
    QCoro::Task<> refreshPostsTask();
    QCoro::Task<> refreshSocialTask();
    QCoro::Task<> signOutTask();

    void classBegin() override;
    void componentComplete() override { start(); }

Q_SIGNALS:
    void loadedChanged();
    void errorChanged();
    void modeChanged();
    void tagChanged();
    void titleChanged();
    void allTagsChanged();
    void usernameChanged();
    void visibleCountChanged();
    void refreshingChanged();

private:
    // Still pictures of the screen set its state directly.
    friend class SceneState;

    void onList(const QList<lykoro::Post> &posts);
    void onFailure(const lykoro::Error &error);
    void setPosts(QList<Post> posts);
    void setLoaded();
    void setFilter(FeedFilter filter);
    void setRefreshes(int count);
    // Rebuilds the visible rows from the posts, the social numbers and the filters.
    void recompute();

    QPointer<ServiceRegistry> m_services;
    QPointer<ProfileService> m_profiles;
    QPointer<AuthService> m_auth;
    FeedPostModel *m_model;
    FeedStream *m_stream = nullptr;
    bool m_started = false;

    QList<Post> m_posts;
    QStringList m_allTags;
    bool m_loaded = false;
    bool m_hasError = false;
    QString m_errorText;
    LikeData m_likes;
    QHash<QString, int> m_commentCounts;
    FeedFilter m_filter;
    int m_refreshes = 0; // refreshPosts runs under way
    // A still picture's signed-in user and display name, in place of the services'.
    std::optional<QString> m_sceneUserId;
    std::optional<QString> m_sceneUsername;
};

} // namespace lykoro
