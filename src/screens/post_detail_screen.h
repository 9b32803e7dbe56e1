#pragma once

#include "models/comment.h"
#include "models/post.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace lykoro {

class AuthService;
class ProfileService;
class ServiceRegistry;

// One discovery on a page of its own: its like state, kept here while the page is open, and its
// comments, read and written through the feed repository.
//
// `post`, `liked` and `likeCount` are inputs until the screen starts: the values given by then
// are the start values, and later writes are ignored (an opener that redraws with other numbers
// does not reset what the page shows). From then on `liked` and `likeCount` change only through
// toggleLike(). No failure here produces a message: the state simply stays as it was.
class PostDetailController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // A Post; anything else (undefined while the view is being built) is not taken.
    Q_PROPERTY(QVariant post READ postValue WRITE setPostValue NOTIFY postChanged)
    Q_PROPERTY(bool liked READ liked WRITE setLiked NOTIFY likedChanged)
    Q_PROPERTY(int likeCount READ likeCount WRITE setLikeCount NOTIFY likeCountChanged)
    Q_PROPERTY(QString title READ title NOTIFY postChanged)
    Q_PROPERTY(QString likeText READ likeText NOTIFY likeCountChanged)
    Q_PROPERTY(QVariantList comments READ comments NOTIFY commentsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)

public:
    // The author name of a comment written without a loaded profile.
    static inline const QString unknownAuthor = QStringLiteral("okänd");

    // Made by QML: the services come from the engine's registry.
    explicit PostDetailController(QObject *parent = nullptr);
    // Made by C++ with the services it uses; set the inputs, then call start().
    explicit PostDetailController(ServiceRegistry &services, QObject *parent = nullptr);
    ~PostDetailController() override;

    const Post &post() const { return m_post; }
    void setPost(const Post &post);
    QVariant postValue() const { return QVariant::fromValue(m_post); }
    void setPostValue(const QVariant &value);
    bool liked() const { return m_liked; }
    void setLiked(bool liked);
    int likeCount() const { return m_likeCount; }
    void setLikeCount(int count);

    // "@{username}" of the post.
    QString title() const;
    // "{n} gillningar", for every n.
    QString likeText() const;
    // The comments shown, newest first, each as a map of id, userId, username, body, createdAt
    // and own (written by the signed-in user).
    QVariantList comments() const;
    const QList<Comment> &commentList() const { return m_comments; }
    // Whether `comment` was written by the user signed in at this moment.
    bool isOwn(const Comment &comment) const;
    bool loading() const { return m_loading; }
    bool sending() const { return m_sending; }
    QString draft() const { return m_draft; }
    void setDraft(const QString &text);
    bool started() const { return m_started; }

    // Takes the inputs as the start state and reads the comments. Called by QML when the view is
    // complete; C++ users call it directly. Without a registry (a preview) nothing is read and
    // the comments stay loading.
    void start();

    // Reads the comments again; a failure keeps those shown.
    Q_INVOKABLE void loadComments();
    // Flips the like at once and writes it; a failed write is not undone.
    Q_INVOKABLE void toggleLike();
    // Sends the draft without its surrounding white space, then reads the comments again. A
    // blank draft sends nothing; the draft is emptied only once the comment is stored.
    Q_INVOKABLE void send();
    // Deletes a comment without asking, then reads the comments again.
    Q_INVOKABLE void deleteComment(const QString &commentId);
    // A video goes to the desktop's player (not waited for); a photo is asked for through
    // photoRequested, with the full image.
    Q_INVOKABLE void openMedia();

    // The same actions as tasks, for callers that wait for them.
    QCoro::Task<> loadCommentsTask();
    QCoro::Task<> toggleLikeTask();
    QCoro::Task<> sendTask();
    QCoro::Task<> deleteCommentTask(QString commentId);

    void classBegin() override;
    void componentComplete() override { start(); }

Q_SIGNALS:
    void postChanged();
    void likedChanged();
    void likeCountChanged();
    void commentsChanged();
    void loadingChanged();
    void sendingChanged();
    void draftChanged();
    // The photo view should open with the full image and the caption ("" for none).
    void photoRequested(const QString &imageUrl, const QString &caption);

private:
    // Still pictures of the screen set its state directly.
    friend class SceneState;

    void setComments(QList<Comment> comments);
    void setLoading(bool loading);
    void setSending(bool sending);
    QString authorName() const;

    QPointer<ServiceRegistry> m_services;
    QPointer<AuthService> m_auth;
    QPointer<ProfileService> m_profiles;
    bool m_started = false;

    Post m_post;
    bool m_liked = false;
    int m_likeCount = 0;
    QList<Comment> m_comments;
    bool m_loading = true;
    bool m_sending = false;
    QString m_draft;
    // Reads of the comments started, and the newest one whose answer is shown: an answer older
    // than the one shown would bring back what a later read no longer has.
    quint64 m_loadsStarted = 0;
    quint64 m_loadShown = 0;
    // A still picture's signed-in user, in place of the services'.
    std::optional<QString> m_sceneUserId;
};

} // namespace lykoro
