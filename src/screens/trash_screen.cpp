/*
 * Backs the trash screen by reading the trashed posts from the feed repository into m_items, which
 * rows() turns into maps, and by restoring or deleting one shown post and then loading again. The
 * invokable methods start the task versions and do not keep them; callers that must wait use the
 * tasks. Each load takes a number from m_loadsStarted, and only the newest load may replace the
 * list or end the spinner. Without a registry that holds a FeedRepo, every action logs and does
 * nothing.
 */
#include "trash_screen.h"

#include "controller_services.h"
#include "error.h"
#include "feed_repo.h"
#include "logging.h"
#include "service_registry.h"

#include <QVariantMap>
#include <algorithm>
#include <exception>

namespace lykoro {

namespace {

// The repository, or null (logged) in a preview without services.
FeedRepo *repoOf(ServiceRegistry *services, const char *action)
{
    // A registry without a FeedRepo counts the same as no registry, so get() is reached only after
    // has() is true.
    if (!services || !services->has<FeedRepo>()) {
        qCDebug(lcUi, "The trash has no feed repository (a preview): %s does nothing", action);
        return nullptr;
    }
    return &services->get<FeedRepo>();
}

} // namespace

TrashController::TrashController(QObject *parent)
    : QObject(parent)
{
}

TrashController::TrashController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
}

TrashController::~TrashController() = default;

void TrashController::classBegin()
{
    // A registry given to the C++ constructor is kept; only a QML-made controller looks one up
    // here.
    if (!m_services)
        m_services = registryOf(this);
}

QString TrashController::titleOf(const Post &post)
{
    // A missing caption and an empty one both fall back, so a video whose caption is "" is titled
    // "Video".
    const QString caption = post.caption().value_or(QString());
    if (!caption.isEmpty())
        return caption;
    return post.isVideo() ? QStringLiteral("Video") : QStringLiteral("Foto");
}

QVariantList TrashController::rows() const
{
    QVariantList rows;
    rows.reserve(m_items.size());
    for (const Post &post : m_items) {
        rows.append(QVariantMap{
            {QStringLiteral("post"), QVariant::fromValue(post)},
            {QStringLiteral("id"), post.id()},
            {QStringLiteral("title"), titleOf(post)},
        });
    }
    return rows;
}

void TrashController::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void TrashController::setItems(QList<Post> items)
{
    // The signal is emitted on every successful load, even when the list is the same, so the rows
    // are always rebuilt.
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void TrashController::load()
{
    loadTask();
}

void TrashController::restore(const QString &postId)
{
    restoreTask(postId);
}

void TrashController::deleteForever(const QString &postId)
{
    deleteForeverTask(postId);
}

QCoro::Task<> TrashController::loadTask()
{
    FeedRepo *repo = repoOf(m_services, "load");
    if (!repo)
        co_return;
    // Numbers each load: if load 1 is still waiting when load 2 starts, load 1's answer finds 1 !=
    // 2 and is dropped, and the spinner stays on until load 2 ends.
    const int load = ++m_loadsStarted;
    // The controller may be destroyed while a co_await waits; self turns null then, and it is
    // tested before any member is read.
    const QPointer<TrashController> self(this);
    setLoading(true);
    try {
        QList<Post> items = co_await repo->trashList();
        // self is tested first, so m_loadsStarted is never read on a destroyed controller.
        if (!self || load != m_loadsStarted)
            co_return;
        setItems(std::move(items));
    } catch (const std::exception &e) {
        // A failure replaces nothing, but the newest load still ends the spinner below.
        qCDebug(lcUi).noquote() << "Loading the trash failed, keeping what was shown:"
                                << logging::described(e);
    }
    // A newer load under way ends the spinner itself.
    if (self && load == m_loadsStarted)
        setLoading(false);
}

QCoro::Task<> TrashController::restoreTask(QString postId)
{
    return act(Action::restore, std::move(postId));
}

QCoro::Task<> TrashController::deleteForeverTask(QString postId)
{
    return act(Action::deleteForever, std::move(postId));
}

// Shared by restore and deleteForever, which differ only in the repository call and the logged
// verb.
QCoro::Task<> TrashController::act(Action action, QString postId)
{
    FeedRepo *repo = repoOf(m_services, "restore or delete a post");
    if (!repo)
        co_return;
    // Only a post the screen shows: its row holds everything the repository needs of it.
    const auto shown = std::find_if(
        m_items.cbegin(), m_items.cend(), [&](const Post &post) { return post.id() == postId; });
    if (shown == m_items.cend()) {
        qCDebug(lcUi) << "The trash does not show the post asked for; nothing is done";
        co_return;
    }
    // The post is copied because a load that finishes during the wait replaces m_items, which
    // would invalidate `shown`.
    const Post post = *shown;
    const QPointer<TrashController> self(this);
    try {
        if (action == Action::restore)
            co_await repo->restore(post);
        else
            co_await repo->deleteForever(post);
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "A post in the trash could not be"
                                << (action == Action::restore ? "restored:" : "deleted:")
                                << logging::described(e);
        // A failed action returns before reloading, so the list stays as it was.
        co_return;
    }
    // The reload is awaited, so a caller waiting on restoreTask resumes only after the list has
    // been read again.
    if (self)
        co_await loadTask();
}

} // namespace lykoro
