/*
 * Drives the feed screen. start() finds the registry's FeedRepo, subscribes to its live stream and
 * follows the profile and auth services. Each new post list goes through onList, which stores the
 * posts, marks the screen loaded, rebuilds the rows and then reads likes and comment counts again.
 * Every change to posts, likes, counts, filter or signed-in user ends in recompute(), which hands
 * the filtered rows to FeedPostModel::setRows. The actions run as coroutines that check a QPointer
 * after each wait and touch nothing once the controller is gone.
 */
#include "feed_screen.h"

#include "auth_service.h"
#include "controller_services.h"
#include "error.h"
#include "feed_repo.h"
#include "feed_stream.h"
#include "logging.h"
#include "profile_service.h"
#include "service_registry.h"

#include <exception>
#include <optional>

namespace lykoro {

namespace {

// The service of type T in `services`, or null (logged) when there is no registry or it has no
// such service.
template <class T> T *lookUp(ServiceRegistry *services, const char *action)
{
    if (!services) {
        qCDebug(lcFeed, "The feed has no services (a preview): %s does nothing", action);
        return nullptr;
    }
    // get<T> reports a missing service by throwing Error, and only that type is caught here; any
    // other exception reaches the caller.
    try {
        return &services->get<T>();
    } catch (const Error &e) {
        qCWarning(lcFeed).noquote() << "The feed cannot" << action << ":" << e.text();
        return nullptr;
    }
}

} // namespace

FeedController::FeedController(QObject *parent)
    : QObject(parent)
    , m_model(new FeedPostModel(this))
{
}

FeedController::FeedController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
    , m_model(new FeedPostModel(this))
{
}

// The live feed's stream is a child: deleting the controller cancels it.
FeedController::~FeedController() = default;

void FeedController::classBegin()
{
    // A registry given to the C++ constructor is kept. Only a QML-made controller looks its
    // registry up here, and QML does this before componentComplete calls start().
    if (!m_services)
        m_services = registryOf(this);
}

void FeedController::start()
{
    if (m_started)
        return;
    // The flag is set before the repo is looked up, so a second call does nothing, even after a
    // failed lookup.
    m_started = true;
    FeedRepo *repo = lookUp<FeedRepo>(m_services, "follow the live feed");
    // Without a repo nothing is followed, so loaded stays false.
    if (!repo)
        return;
    if (m_services->has<ProfileService>()) {
        m_profiles = &m_services->get<ProfileService>();
        connect(m_profiles, &ProfileService::changed, this, &FeedController::usernameChanged);
    }
    if (m_services->has<AuthService>()) {
        m_auth = &m_services->get<AuthService>();
        // Whose posts are "own" follows the signed-in user.
        connect(m_auth, &AuthService::changed, this, &FeedController::recompute);
    }
    m_stream = repo->feedStream(this);
    connect(m_stream, &FeedStream::postsChanged, this, &FeedController::onList);
    connect(m_stream, &FeedStream::failed, this, &FeedController::onFailure);
    // The profile may hold a name before the connection was made; this one signal makes QML read
    // username() now.
    if (m_profiles)
        Q_EMIT usernameChanged();
}

FeedController::Mode FeedController::mode() const
{
    return m_filter.mode == FeedMode::mine ? Mine : Latest;
}

QString FeedController::username() const
{
    // A still picture's name comes before the profile service's; with neither, the name is empty.
    if (m_sceneUsername)
        return *m_sceneUsername;
    return m_profiles ? m_profiles->username() : QString();
}

void FeedController::onList(const QList<Post> &posts)
{
    setPosts(posts);
    setLoaded();
    recompute();
    // The numbers are read again after every change of the feed.
    refreshSocial();
}

void FeedController::onFailure(const Error &error)
{
    qCDebug(lcFeed).noquote() << "The live feed failed:" << logging::described(error);
    // errorChanged is sent only for the first failure or a different text; a repeated identical
    // failure stays quiet. A failure still counts as loaded, so the view can leave its loading
    // state.
    const bool changed = !m_hasError || m_errorText != error.text();
    m_hasError = true;
    m_errorText = error.text();
    setLoaded();
    if (changed)
        Q_EMIT errorChanged();
}

void FeedController::setPosts(QList<Post> posts)
{
    m_posts = std::move(posts);
    QStringList tags = allFeedTags(m_posts);
    // The signal is sent only when the derived tag list differs, so new posts with already known
    // tags leave it quiet.
    if (tags != m_allTags) {
        m_allTags = std::move(tags);
        Q_EMIT allTagsChanged();
    }
}

void FeedController::setLoaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    Q_EMIT loadedChanged();
}

void FeedController::setFilter(FeedFilter filter)
{
    if (filter == m_filter)
        return;
    // The old filter is kept to tell which of mode and tag changed. titleChanged covers both title
    // and emptyTitle and is sent on any filter change.
    const FeedFilter before = std::exchange(m_filter, std::move(filter));
    if (before.mode != m_filter.mode)
        Q_EMIT modeChanged();
    if (before.tag != m_filter.tag)
        Q_EMIT tagChanged();
    Q_EMIT titleChanged();
    recompute();
}

void FeedController::setRefreshes(int count)
{
    // Overlapping refreshes flip refreshing only at the ends: going from 0 to 1 emits, 1 to 2 and
    // 2 to 1 do not, and 1 to 0 emits.
    const bool before = refreshing();
    m_refreshes = count;
    if (refreshing() != before)
        Q_EMIT refreshingChanged();
}

void FeedController::recompute()
{
    // The still picture's user id comes first. Otherwise the repo's signed-in id is read on each
    // rebuild, so a change of user reaches each row's own flag.
    std::optional<QString> myId = m_sceneUserId;
    if (!myId && m_services && m_services->has<FeedRepo>())
        myId = m_services->get<FeedRepo>().signedInUserId();
    // visibleCount reads the model, so the count is taken before setRows to notice a change.
    const int before = visibleCount();
    m_model->setRows(visibleFeedRows(m_posts, m_likes, m_commentCounts, m_filter, myId));
    if (visibleCount() != before)
        Q_EMIT visibleCountChanged();
}

void FeedController::setMode(Mode mode)
{
    // A mode change always passes an empty tag, which clears the tag filter.
    setFilter({mode == Mine ? FeedMode::mine : FeedMode::latest, QString()});
}

void FeedController::setTag(const QString &tag)
{
    setFilter({m_filter.mode, tag});
}

void FeedController::toggleLike(const QString &postId)
{
    toggleLikeTask(postId);
}

void FeedController::refreshPosts()
{
    refreshPostsTask();
}

void FeedController::refreshSocial()
{
    refreshSocialTask();
}

void FeedController::signOut()
{
    signOutTask();
}

QCoro::Task<> FeedController::toggleLikeTask(QString postId)
{
    FeedRepo *repo = lookUp<FeedRepo>(m_services, "like a post");
    if (!repo || postId.isEmpty())
        co_return;
    // Shown at once; each press toggles from what is shown, also while a write is out.
    const bool like = !m_likes.isLiked(postId);
    // The rows are rebuilt before the write starts, so the like and its count change on screen at
    // once.
    m_likes = m_likes.toggled(postId);
    recompute();

    const QPointer<FeedController> self(this);
    bool failed = false;
    try {
        co_await repo->setLike(postId, like);
    } catch (const std::exception &e) {
        qCDebug(lcFeed).noquote() << "Writing a like failed, reading the likes again:"
                                  << logging::described(e);
        failed = true;
    }
    // The numbers are read again only after a failed write on a living controller. A successful
    // write keeps the optimistic state until the next refresh.
    if (!self || !failed)
        co_return;
    // The stored numbers replace the optimistic ones.
    refreshSocial();
}

QCoro::Task<> FeedController::refreshSocialTask()
{
    FeedRepo *repo = lookUp<FeedRepo>(m_services, "read the likes");
    if (!repo)
        co_return;
    const QPointer<FeedController> self(this);
    // The numbers of the posts held now (every filter shows some of them).
    const QStringList ids = feedPostIds(m_posts);
    try {
        // Likes and counts are read one after the other but applied together, so no row shows new
        // likes beside old counts. If either read fails, both old values stay.
        LikeData likes = co_await repo->fetchLikes(ids);
        if (!self)
            co_return;
        QHash<QString, int> counts = co_await repo->fetchCommentCounts(ids);
        if (!self)
            co_return;
        m_likes = std::move(likes);
        m_commentCounts = std::move(counts);
        recompute();
    } catch (const std::exception &e) {
        qCDebug(lcFeed).noquote() << "Reading likes and comment counts failed:"
                                  << logging::described(e);
    }
}

QCoro::Task<> FeedController::refreshPostsTask()
{
    FeedRepo *repo = lookUp<FeedRepo>(m_services, "read the posts");
    if (!repo)
        co_return;
    const QPointer<FeedController> self(this);
    // The counter rises before the wait and falls after it, also on failure, so refreshing stays
    // true until the last overlapping refresh ends.
    setRefreshes(m_refreshes + 1);
    try {
        QList<Post> posts = co_await repo->recentPosts();
        if (self) {
            setPosts(std::move(posts));
            setLoaded();
            recompute();
            // Awaited so refreshing stays set until the social numbers are read too;
            // refreshSocialTask catches its own failures.
            co_await refreshSocialTask();
        }
    } catch (const std::exception &e) {
        qCDebug(lcFeed).noquote() << "Reading the posts again failed:" << logging::described(e);
    }
    if (self)
        setRefreshes(m_refreshes - 1);
}

QCoro::Task<> FeedController::signOutTask()
{
    // The outcome changes no state here; a failure is only logged.
    AuthService *auth = lookUp<AuthService>(m_services, "sign out");
    if (!auth)
        co_return;
    try {
        co_await auth->signOut();
    } catch (const std::exception &e) {
        qCWarning(lcAuth).noquote() << "Signing out failed:" << logging::described(e);
    }
}

} // namespace lykoro
