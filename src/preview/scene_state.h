#pragma once

#include <QObject>
#include <QVariantMap>

namespace lykoro {

class ExploreController;
class CreatePostController;
class FeedController;
class LoginController;
class MapController;
class OnboardingController;
class PostDetailController;
class TrashController;
class UserProfileController;

// Puts a screen's controller straight into a state, without the actions that lead there, for
// still pictures of the screens and for view tests. The application never registers it: a
// screen's own state is read-only to QML.
//
// In QML (after registerSceneState()):
//     import LykoroScenes
//     SceneState.login(controller, { email: "anna@example.com", busy: true })
class SceneState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Sets any of email, code, codeSent, busy and error. Nothing is set, and false returned with
    // a warning naming the fault, when a name is unknown or a value is not of its type.
    Q_INVOKABLE bool login(lykoro::LoginController *controller, const QVariantMap &state);
    // Sets any of name, busy, error and signedInAs, with the same checks.
    Q_INVOKABLE bool onboarding(lykoro::OnboardingController *controller, const QVariantMap &state);
    // Sets any of loaded, error (its text), username, myId (the signed-in user), mode ("latest"
    // or "mine"), tag, posts (rows as the backend sends them), likeCounts (post id to count),
    // likedByMe (post ids) and commentCounts (post id to count), with the same checks; a row
    // that is not a post is refused like a wrong type.
    Q_INVOKABLE bool feed(lykoro::FeedController *controller, const QVariantMap &state);
    // Sets any of post (a row as the backend sends it), liked, likeCount, comments (rows; the
    // post_id may be left out), loading, sending, draft and myId (the signed-in user), with the
    // same checks. The inputs are set as the page's state, also after the page has started.
    Q_INVOKABLE bool postDetail(lykoro::PostDetailController *controller, const QVariantMap &state);
    // Sets any of loaded, username, myId, posts, likeCounts, likedByMe and commentCounts, as
    // for the feed.
    Q_INVOKABLE bool userProfile(
        lykoro::UserProfileController *controller, const QVariantMap &state);
    // Sets any of loading and posts (rows as the backend sends them), with the same checks.
    Q_INVOKABLE bool trash(lykoro::TrashController *controller, const QVariantMap &state);
    // Sets any of addressText, radiusKm (1, 5, 10 or 25), busy, status, origin (the label
    // searched around) and results (maps of name, category, lat, lon, distance and, when it has
    // one, address), with the same checks.
    Q_INVOKABLE bool explore(lykoro::ExploreController *controller, const QVariantMap &state);
    // Sets any of posts (rows as the backend sends them), ownPosition ({ latitude, longitude })
    // and loading, in that order, with the same checks.
    Q_INVOKABLE bool map(lykoro::MapController *controller, const QVariantMap &state);
    // Sets any of photo (a local file's address: read and shown at once), video (the extension
    // it is stored under), caption, placeText, tagInput, tags, position ([lat, lon]),
    // locating, publishing, message and photoPlace ({ lat, lon, name }: the photo's own
    // position on offer, with its place name when one was found), with the same checks.
    Q_INVOKABLE bool createPost(lykoro::CreatePostController *controller, const QVariantMap &state);

private:
    // The settable parts every screen of post cards shares: likeCounts, likedByMe,
    // commentCounts, posts and loaded (its card rows follow each one).
    template <class C> static auto cardRowFields();
};

// Makes the singleton SceneState available to QML as `import LykoroScenes`.
void registerSceneState();

} // namespace lykoro
