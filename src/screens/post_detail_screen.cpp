#include "post_detail_screen.h"

#include "auth_service.h"
#include "controller_services.h"
#include "error.h"
#include "feed_repo.h"
#include "logging.h"
#include "profile_service.h"
#include "service_registry.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVariantMap>
#include <exception>

namespace lykoro {

namespace {

// The feed repository of `services`, or null (logged) when there is no registry or it has none.
FeedRepo *repoOf(ServiceRegistry *services, const char *action)
{
    if (!services) {
        qCDebug(lcUi, "The post page has no services (a preview): %s does nothing", action);
        return nullptr;
    }
    try {
        return &services->get<FeedRepo>();
    } catch (const Error &e) {
        qCWarning(lcUi).noquote() << "The post page cannot" << action << ":" << e.text();
        return nullptr;
    }
}

} // namespace

PostDetailController::PostDetailController(QObject *parent)
    : QObject(parent)
{
}

PostDetailController::PostDetailController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
}

PostDetailController::~PostDetailController() = default;

void PostDetailController::classBegin()
{
    if (!m_services)
        m_services = registryOf(this);
}

void PostDetailController::setPost(const Post &post)
{
    if (m_started || post == m_post)
        return;
    m_post = post;
    Q_EMIT postChanged();
}

void PostDetailController::setPostValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Post>()) {
        setPost(value.value<Post>());
        return;
    }
    if (value.isValid() && !value.isNull())
        qCWarning(lcUi).noquote() << "The post page was given a" << value.typeName()
                                  << "where a post belongs; it is not taken";
}

void PostDetailController::setLiked(bool liked)
{
    if (m_started || liked == m_liked)
        return;
    m_liked = liked;
    Q_EMIT likedChanged();
}

void PostDetailController::setLikeCount(int count)
{
    if (m_started || count == m_likeCount)
        return;
    m_likeCount = count;
    Q_EMIT likeCountChanged();
}

QString PostDetailController::title() const
{
    return QLatin1Char('@') + m_post.username();
}

QString PostDetailController::likeText() const
{
    return QStringLiteral("%1 gillningar").arg(m_likeCount);
}

bool PostDetailController::isOwn(const Comment &comment) const
{
    std::optional<QString> me = m_sceneUserId;
    if (!me && m_services && m_services->has<FeedRepo>())
        me = m_services->get<FeedRepo>().signedInUserId();
    return me && !me->isEmpty() && comment.userId() == *me;
}

QVariantList PostDetailController::comments() const
{
    QVariantList list;
    list.reserve(m_comments.size());
    for (const Comment &comment : m_comments) {
        list << QVariantMap{
            {QStringLiteral("id"), comment.id()},
            {QStringLiteral("userId"), comment.userId()},
            {QStringLiteral("username"), comment.username()},
            {QStringLiteral("body"), comment.body()},
            {QStringLiteral("createdAt"), comment.createdAt()},
            {QStringLiteral("own"), isOwn(comment)},
        };
    }
    return list;
}

void PostDetailController::setDraft(const QString &text)
{
    if (text == m_draft)
        return;
    m_draft = text;
    Q_EMIT draftChanged();
}

void PostDetailController::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_services)
        return;
    if (m_services->has<AuthService>()) {
        m_auth = &m_services->get<AuthService>();
        // Which comments are "own" follows the signed-in user.
        connect(m_auth, &AuthService::changed, this, &PostDetailController::commentsChanged);
    }
    if (m_services->has<ProfileService>())
        m_profiles = &m_services->get<ProfileService>();
    loadComments();
}

void PostDetailController::setComments(QList<Comment> comments)
{
    m_comments = std::move(comments);
    Q_EMIT commentsChanged();
}

void PostDetailController::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void PostDetailController::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    Q_EMIT sendingChanged();
}

QString PostDetailController::authorName() const
{
    if (m_profiles && m_profiles->hasProfile() && !m_profiles->username().isEmpty())
        return m_profiles->username();
    return unknownAuthor;
}

void PostDetailController::loadComments()
{
    loadCommentsTask();
}

void PostDetailController::toggleLike()
{
    toggleLikeTask();
}

void PostDetailController::send()
{
    sendTask();
}

void PostDetailController::deleteComment(const QString &commentId)
{
    deleteCommentTask(commentId);
}

QCoro::Task<> PostDetailController::loadCommentsTask()
{
    FeedRepo *repo = repoOf(m_services, "read the comments");
    if (!repo)
        co_return;
    if (m_post.id().isEmpty()) {
        qCWarning(lcUi) << "The post page has no post to read the comments of";
        setLoading(false);
        co_return;
    }
    const quint64 load = ++m_loadsStarted;
    const QPointer<PostDetailController> self(this);
    try {
        QList<Comment> comments = co_await repo->listComments(m_post.id());
        if (!self)
            co_return;
        if (load > m_loadShown) {
            m_loadShown = load;
            setComments(std::move(comments));
        }
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "Reading the comments failed:" << logging::described(e);
        if (!self)
            co_return;
    }
    setLoading(false);
}

QCoro::Task<> PostDetailController::toggleLikeTask()
{
    FeedRepo *repo = repoOf(m_services, "like the post");
    if (!repo || m_post.id().isEmpty())
        co_return;
    // Shown at once; each press toggles from what is shown, also while a write is out.
    m_liked = !m_liked;
    m_likeCount = m_liked ? m_likeCount + 1 : std::max(0, m_likeCount - 1);
    Q_EMIT likedChanged();
    Q_EMIT likeCountChanged();
    try {
        co_await repo->setLike(m_post.id(), m_liked);
    } catch (const std::exception &e) {
        // Not undone: the opener's refresh after the page closes shows what is stored.
        qCDebug(lcUi).noquote() << "Writing a like failed:" << logging::described(e);
    }
}

QCoro::Task<> PostDetailController::sendTask()
{
    const QString sent = m_draft;
    const QString body = sent.trimmed();
    // The button is disabled while sending; Enter in the field must not send the text twice.
    if (body.isEmpty() || m_sending)
        co_return;
    FeedRepo *repo = repoOf(m_services, "send a comment");
    if (!repo || m_post.id().isEmpty())
        co_return;
    setSending(true);
    const QPointer<PostDetailController> self(this);
    try {
        // The repository quietly writes nothing without a signed-in user; the text must then
        // stay for another try rather than vanish as if it had been stored.
        if (!repo->signedInUserId())
            throw Error(QStringLiteral("Inte inloggad"));
        co_await repo->addComment(m_post.id(), authorName(), body);
        if (!self)
            co_return;
        // Only what was sent is cleared: text typed meanwhile stays.
        if (m_draft == sent)
            setDraft(QString());
        co_await loadCommentsTask();
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "Sending a comment failed:" << logging::described(e);
    }
    if (self)
        setSending(false);
}

QCoro::Task<> PostDetailController::deleteCommentTask(QString commentId)
{
    FeedRepo *repo = repoOf(m_services, "delete a comment");
    if (!repo || commentId.isEmpty())
        co_return;
    const QPointer<PostDetailController> self(this);
    try {
        co_await repo->deleteComment(commentId);
    } catch (const std::exception &e) {
        qCDebug(lcUi).noquote() << "Deleting a comment failed:" << logging::described(e);
        co_return;
    }
    if (self)
        co_await loadCommentsTask();
}

void PostDetailController::openMedia()
{
    if (m_post.isVideo()) {
        const QUrl url(m_post.imageUrl());
        if (!url.isValid() || url.isEmpty()) {
            qCWarning(lcUi) << "The video's address cannot be opened";
            return;
        }
        // The desktop starts its player on its own; nothing waits for it or reads its result.
        QDesktopServices::openUrl(url);
        return;
    }
    Q_EMIT photoRequested(m_post.imageUrl(), m_post.caption().value_or(QString()));
}

} // namespace lykoro
