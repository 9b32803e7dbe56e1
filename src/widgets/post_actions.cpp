#include "post_actions.h"

#include "controller_services.h"
#include "error.h"
#include "feed_repo.h"
#include "logging.h"

namespace lykoro {

PostActions::PostActions(QObject *parent)
    : QObject(parent)
{
}

PostActions::PostActions(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
}

void PostActions::classBegin()
{
    if (!m_services)
        m_services = registryOf(this);
}

void PostActions::moveToTrash(const Post &post)
{
    moveToTrashTask(post);
}

QCoro::Task<bool> PostActions::moveToTrashTask(Post post)
{
    if (m_busy)
        co_return false;
    if (post.id().isEmpty()) {
        qCWarning(lcFeed) << "A post without an id cannot be moved to the trash";
        Q_EMIT trashFailed(QStringLiteral("the post has no id"));
        co_return false;
    }
    QPointer<PostActions> self(this);
    QString failure;
    setBusy(true);
    try {
        co_await requireRegistry(m_services).get<FeedRepo>().moveToTrash(post);
    } catch (const Error &error) {
        failure = logging::described(error);
    } catch (const std::exception &error) {
        failure = logging::redacted(QString::fromUtf8(error.what()));
    }
    if (!failure.isEmpty())
        qCWarning(lcFeed).noquote() << "A post could not be moved to the trash:" << failure;
    // The card that asked may be gone by now; then there is no one to tell.
    if (!self)
        co_return failure.isEmpty();
    setBusy(false);
    if (!failure.isEmpty()) {
        Q_EMIT trashFailed(failure);
        co_return false;
    }
    qCDebug(lcFeed) << "Post moved to the trash";
    Q_EMIT trashed();
    co_return true;
}

void PostActions::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

} // namespace lykoro
