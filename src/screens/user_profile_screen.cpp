/*
 * Shows one user's posts by reading them, then their likes, then their comment counts. The three
 * are kept together and fed through visibleFeedRows into the FeedPostModel that the controller
 * owns. A like is flipped on screen at once and then written, and a failed write loads everything
 * again. Each load takes a number from m_loadsStarted, so only the newest answer is applied.
 * m_loading changes only once, when the first load ends.
 */
#include "user_profile_screen.h"

#include "controller_services.h"
#include "error.h"
#include "feed_filter.h"
#include "feed_repo.h"
#include "logging.h"
#include "service_registry.h"

#include <exception>

namespace lykoro {

namespace {

// The repository, or null (logged) in a preview without services.
FeedRepo *repoOf(ServiceRegistry *services, const char *action)
{
    if (!services || !services->has<FeedRepo>()) {
        qCDebug(
            lcUi, "The user profile has no feed repository (a preview): %s does nothing", action);
        return nullptr;
    }
    return &services->get<FeedRepo>();
}

} // namespace

UserProfileController::UserProfileController(QObject *parent)
    : QObject(parent)
    , m_model(new FeedPostModel(this))
{
}

UserProfileController::UserProfileController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
    , m_model(new FeedPostModel(this))
{
}

UserProfileController::~UserProfileController() = default;

void UserProfileController::classBegin()
{
    if (!m_services)
        m_services = registryOf(this);
}

void UserProfileController::setUserId(const QString &userId)
{
    if (userId == m_userId)
        return;
    // Changing the user does not load by itself; the caller or componentComplete starts load().
    m_userId = userId;
    Q_EMIT userIdChanged();
}

void UserProfileController::setUsername(const QString &username)
{
    if (username == m_username)
        return;
    m_username = username;
    Q_EMIT usernameChanged();
}

QString UserProfileController::title() const
{
    return QLatin1Char('@') + m_username;
}

QString UserProfileController::emptyText() const
{
    return QStringLiteral("Inga inlägg från @") + m_username;
}

QString UserProfileController::countText() const
{
    return QStringLiteral("%1 upptäckter").arg(count());
}

void UserProfileController::setLoaded()
{
    // One way only: once false, no later load shows the spinner again.
    if (!m_loading)
        return;
    m_loading = false;
    Q_EMIT loadingChanged();
}

void UserProfileController::setPosts(QList<Post> posts)
{
    // countChanged fires only when the size differs; three posts replaced by three others leave
    // count and countText as they were.
    const int before = count();
    m_posts = std::move(posts);
    if (count() != before)
        Q_EMIT countChanged();
}

void UserProfileController::recompute()
{
    // A still picture's user comes first, then the repository's signed-in user; without either,
    // myId stays empty.
    std::optional<QString> myId = m_sceneUserId;
    if (!myId && m_services && m_services->has<FeedRepo>())
        myId = m_services->get<FeedRepo>().signedInUserId();
    m_model->setRows(visibleFeedRows(m_posts, m_likes, m_commentCounts, FeedFilter{}, myId));
}

void UserProfileController::load()
{
    loadTask();
}

void UserProfileController::toggleLike(const QString &postId)
{
    toggleLikeTask(postId);
}

QCoro::Task<> UserProfileController::loadTask()
{
    FeedRepo *repo = repoOf(m_services, "load");
    if (!repo)
        co_return;
    // Loads that started earlier still fetch their likes and counts, but they are dropped at the
    // last check below before they touch any member.
    const int load = ++m_loadsStarted;
    const QPointer<UserProfileController> self(this);
    try {
        QList<Post> posts = co_await repo->postsByUser(m_userId);
        if (!self)
            co_return;
        const QStringList ids = feedPostIds(posts);
        // Likes and counts are read for the ids of the new posts, so all three describe the same
        // set.
        LikeData likes = co_await repo->fetchLikes(ids);
        if (!self)
            co_return;
        QHash<QString, int> commentCounts = co_await repo->fetchCommentCounts(ids);
        if (!self || load != m_loadsStarted)
            co_return;
        // All three are stored before recompute(), so the rows never mix a new post list with old
        // likes or counts.
        m_likes = std::move(likes);
        m_commentCounts = std::move(commentCounts);
        setPosts(std::move(posts));
        recompute();
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "Loading a user's posts failed, keeping what is shown:"
                                << logging::described(e);
    }
    // A newer load under way ends the spinner itself.
    if (self && load == m_loadsStarted)
        setLoaded();
}

QCoro::Task<> UserProfileController::toggleLikeTask(QString postId)
{
    FeedRepo *repo = repoOf(m_services, "like a post");
    // An empty id does nothing at all, not even an on-screen flip.
    if (!repo || postId.isEmpty())
        co_return;
    // Shown at once; each press toggles from what is shown, also while a write is out.
    const bool like = !m_likes.isLiked(postId);
    m_likes = m_likes.toggled(postId);
    recompute();

    const QPointer<UserProfileController> self(this);
    bool failed = false;
    try {
        co_await repo->setLike(postId, like);
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "Writing a like failed, loading again:" << logging::described(e);
        failed = true;
    }
    // A failed write does not flip back locally; it reloads from the repository. The state of the
    // newest load's answer then replaces the optimistic one.
    if (self && failed)
        co_await loadTask();
}

} // namespace lykoro
