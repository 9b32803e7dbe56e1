/*
 * Puts screen controllers into preview scenes from plain variant maps, through the SceneState
 * singleton registered for QML. Each screen has one static table of Field entries: a state name,
 * the exact variant type it takes, a setter on the controller and an optional check. apply() tests
 * a whole map against the table before any setter runs. Row converters turn lists of maps into
 * posts, comments and places, returning nullopt for a bad row so that a check and its setter share
 * one parse. The card screens add their like, comment, post and loaded fields from
 * cardRowFields().
 */
#include "scene_state.h"

#include "create_post_screen.h"
#include "error.h"
#include "explore_screen.h"
#include "feed_screen.h"
#include "login_screen.h"
#include "map_screen.h"
#include "onboarding_screen.h"
#include "picked_media.h"
#include "post_detail_screen.h"
#include "trash_screen.h"
#include "user_profile_screen.h"

#include <QFile>
#include <QJsonObject>
#include <QMetaType>
#include <QQmlEngine>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <vector>

namespace lykoro {

namespace {

// One settable part of a controller's state.
template <class C> struct Field {
    const char *name;
    // Compared with the value's type id exactly, with no conversion: a value of another type is
    // refused even when it would convert.
    QMetaType::Type type;
    std::function<void(C &, const QVariant &)> set;
    // Runs only after the type matched.
    std::function<bool(const QVariant &)> accepts = {}; // beyond the type; none: any value
};

// Logs the reason and returns false so a caller can return refuse(...) in one step.
bool refuse(const QString &text)
{
    qWarning("SceneState: %s", qPrintable(text));
    return false;
}

template <class C>
bool apply(C *controller, const QVariantMap &state, const std::vector<Field<C>> &fields,
    const char *screen)
{
    if (!controller)
        return refuse(QStringLiteral("no %1 controller given").arg(QLatin1String(screen)));
    // Every name and type is checked before anything is set, so a fault leaves no half state.
    for (auto it = state.begin(); it != state.end(); ++it) {
        // Names match the map key exactly, case included.
        const auto field = std::find_if(fields.begin(), fields.end(),
            [&](const Field<C> &f) { return it.key() == QLatin1String(f.name); });
        if (field == fields.end())
            return refuse(QStringLiteral("the %1 screen has no state \"%2\"")
                              .arg(QLatin1String(screen), it.key()));
        if (it.value().typeId() != field->type)
            return refuse(QStringLiteral("\"%1\" of the %2 screen takes a %3, not a %4")
                              .arg(it.key(), QLatin1String(screen),
                                  QLatin1String(QMetaType(field->type).name()),
                                  QLatin1String(it.value().typeName())));
        if (field->accepts && !field->accepts(it.value()))
            return refuse(QStringLiteral("the %1 screen refused \"%2\" = \"%3\"")
                              .arg(QLatin1String(screen), it.key(), it.value().toString()));
    }
    // Setters run in table order, not map order. On the card screens likeCounts therefore runs
    // before likedByMe, and the second setter reads the counts the first one just stored. An empty
    // map passes and sets nothing.
    for (const Field<C> &field : fields) {
        const auto value = state.constFind(QLatin1String(field.name));
        if (value != state.constEnd())
            field.set(*controller, *value);
    }
    return true;
}

// If Post::fromMap throws a std::exception for any one row, the whole list is refused.
std::optional<QList<Post>> postsOf(const QVariant &rows)
{
    QList<Post> posts;
    try {
        for (const QVariant &row : rows.toList())
            posts << Post::fromMap(QJsonObject::fromVariantMap(row.toMap()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return posts;
}

std::optional<Post> postOf(const QVariant &row)
{
    try {
        return Post::fromMap(QJsonObject::fromVariantMap(row.toMap()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QList<Comment>> commentsOf(const QVariant &rows)
{
    QList<Comment> comments;
    try {
        for (const QVariant &row : rows.toList()) {
            QJsonObject fields = QJsonObject::fromVariantMap(row.toMap());
            // A comment row with no post_id is given the value "scene", so scene rows need not
            // name a post.
            if (!fields.contains(QStringLiteral("post_id")))
                fields.insert(QStringLiteral("post_id"), QStringLiteral("scene"));
            comments << Comment::fromMap(fields);
        }
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return comments;
}

// Found places from maps of name, category, lat, lon, distance and (optionally) address.
std::optional<QList<ExplorePlace>> placesOf(const QVariant &rows)
{
    QList<ExplorePlace> places;
    for (const QVariant &row : rows.toList()) {
        const QVariantMap fields = row.toMap();
        const QString name = fields.value(QStringLiteral("name")).toString();
        bool latOk = false;
        bool lonOk = false;
        bool distanceOk = false;
        // A missing key gives an invalid variant, whose conversion leaves its flag false; a
        // numeric string such as "59.3" converts and passes.
        ExplorePlace place{name, fields.value(QStringLiteral("category")).toString(),
            fields.value(QStringLiteral("lat")).toDouble(&latOk),
            fields.value(QStringLiteral("lon")).toDouble(&lonOk),
            fields.value(QStringLiteral("distance")).toDouble(&distanceOk), std::nullopt};
        // An empty name or any missing or non-numeric lat, lon or distance refuses the whole list.
        // A missing category just becomes an empty string.
        if (name.isEmpty() || !latOk || !lonOk || !distanceOk)
            return std::nullopt;
        // Set whenever the key is present, even with an empty string; otherwise it stays nullopt.
        if (fields.contains(QStringLiteral("address")))
            place.address = fields.value(QStringLiteral("address")).toString();
        places << place;
    }
    return places;
}

// Never refuses: a value that does not convert to an int is stored as 0.
QHash<QString, int> countsOf(const QVariant &map)
{
    QHash<QString, int> counts;
    const QVariantMap values = map.toMap();
    for (auto it = values.begin(); it != values.end(); ++it)
        counts.insert(it.key(), it.value().toInt());
    return counts;
}

// A screen's own fields after the ones it shares with the other card screens.
template <class C>
std::vector<Field<C>> withCardRows(std::vector<Field<C>> shared, std::vector<Field<C>> own)
{
    // The screen's own fields come first, so apply() runs their setters before the shared ones.
    own.insert(
        own.end(), std::make_move_iterator(shared.begin()), std::make_move_iterator(shared.end()));
    return own;
}

} // namespace

// Each like setter rebuilds LikeData from the new part and the controller's current other part,
// then recomputes. The same holds for comment counts and posts.
template <class C> auto SceneState::cardRowFields()
{
    const auto likes = [](C &c, QHash<QString, int> counts, QSet<QString> liked) {
        c.m_likes = LikeData(std::move(counts), std::move(liked));
        c.recompute();
    };
    return std::vector<Field<C>>{
        {"likeCounts", QMetaType::QVariantMap,
            [likes](C &c, const QVariant &v) { likes(c, countsOf(v), c.m_likes.likedByMe()); }},
        {"likedByMe", QMetaType::QVariantList,
            [likes](C &c, const QVariant &v) {
                const QStringList ids = v.toStringList();
                likes(c, c.m_likes.counts(), QSet<QString>(ids.begin(), ids.end()));
            }},
        {"commentCounts", QMetaType::QVariantMap,
            [](C &c, const QVariant &v) {
                c.m_commentCounts = countsOf(v);
                c.recompute();
            }},
        {"posts", QMetaType::QVariantList,
            [](C &c, const QVariant &v) {
                // The check has already run postsOf on this value and refused nullopt, so the
                // dereference has a value; the rows are parsed twice.
                c.setPosts(*postsOf(v));
                c.recompute();
            },
            [](const QVariant &v) { return postsOf(v).has_value(); }},
        {"loaded", QMetaType::Bool,
            [](C &c, const QVariant &v) {
                // false does nothing, so a map cannot mark a screen as not loaded.
                if (v.toBool())
                    c.setLoaded();
            }},
    };
}

bool SceneState::feed(FeedController *controller, const QVariantMap &state)
{
    using C = FeedController;
    // Built once, on the first call.
    static const std::vector<Field<C>> fields = withCardRows<C>(cardRowFields<C>(),
        {
            {"myId", QMetaType::QString,
                [](C &c, const QVariant &v) { c.m_sceneUserId = v.toString(); }},
            {"username", QMetaType::QString,
                [](C &c, const QVariant &v) {
                    c.m_sceneUsername = v.toString();
                    Q_EMIT c.usernameChanged();
                }},
            {"mode", QMetaType::QString,
                [](C &c, const QVariant &v) {
                    // The check lets only "mine" and "latest" through, so every other string is
                    // refused before this runs.
                    c.setMode(v.toString() == QLatin1String("mine") ? C::Mine : C::Latest);
                },
                [](const QVariant &v) {
                    return v.toString() == QLatin1String("mine")
                        || v.toString() == QLatin1String("latest");
                }},
            {"tag", QMetaType::QString, [](C &c, const QVariant &v) { c.setTag(v.toString()); }},
            {"error", QMetaType::QString,
                [](C &c, const QVariant &v) { c.onFailure(Error(v.toString())); }},
        });
    return apply(controller, state, fields, "feed");
}

bool SceneState::postDetail(PostDetailController *controller, const QVariantMap &state)
{
    using C = PostDetailController;
    static const std::vector<Field<C>> fields{
        {"myId", QMetaType::QString,
            [](C &c, const QVariant &v) {
                c.m_sceneUserId = v.toString();
                // Only commentsChanged is emitted here.
                Q_EMIT c.commentsChanged();
            }},
        {"post", QMetaType::QVariantMap,
            [](C &c, const QVariant &v) {
                // Has a value for the same reason as the posts setters: the check parsed the map
                // first.
                c.m_post = *postOf(v);
                Q_EMIT c.postChanged();
            },
            [](const QVariant &v) { return postOf(v).has_value(); }},
        {"liked", QMetaType::Bool,
            [](C &c, const QVariant &v) {
                c.m_liked = v.toBool();
                Q_EMIT c.likedChanged();
            }},
        {"likeCount", QMetaType::Int,
            [](C &c, const QVariant &v) {
                // Takes an Int only, so a number of another variant type is refused.
                c.m_likeCount = v.toInt();
                Q_EMIT c.likeCountChanged();
            }},
        {"comments", QMetaType::QVariantList,
            [](C &c, const QVariant &v) { c.setComments(*commentsOf(v)); },
            [](const QVariant &v) { return commentsOf(v).has_value(); }},
        {"loading", QMetaType::Bool, [](C &c, const QVariant &v) { c.setLoading(v.toBool()); }},
        {"sending", QMetaType::Bool, [](C &c, const QVariant &v) { c.setSending(v.toBool()); }},
        {"draft", QMetaType::QString, [](C &c, const QVariant &v) { c.setDraft(v.toString()); }},
    };
    return apply(controller, state, fields, "post");
}

bool SceneState::userProfile(UserProfileController *controller, const QVariantMap &state)
{
    using C = UserProfileController;
    static const std::vector<Field<C>> fields = withCardRows<C>(cardRowFields<C>(),
        {
            {"myId", QMetaType::QString,
                [](C &c, const QVariant &v) {
                    c.m_sceneUserId = v.toString();
                    // Unlike the feed's myId, this one recomputes the controller.
                    c.recompute();
                }},
            {"username", QMetaType::QString,
                [](C &c, const QVariant &v) { c.setUsername(v.toString()); }},
        });
    return apply(controller, state, fields, "user profile");
}

bool SceneState::trash(TrashController *controller, const QVariantMap &state)
{
    using C = TrashController;
    // Two fields only, and neither is shared with the card screens.
    static const std::vector<Field<C>> fields{
        {"posts", QMetaType::QVariantList, [](C &c, const QVariant &v) { c.setItems(*postsOf(v)); },
            [](const QVariant &v) { return postsOf(v).has_value(); }},
        {"loading", QMetaType::Bool, [](C &c, const QVariant &v) { c.setLoading(v.toBool()); }},
    };
    return apply(controller, state, fields, "trash");
}

bool SceneState::explore(ExploreController *controller, const QVariantMap &state)
{
    using C = ExploreController;
    static const std::vector<Field<C>> fields{
        {"addressText", QMetaType::QString,
            [](C &c, const QVariant &v) { c.setAddressText(v.toString()); }},
        {"radiusKm", QMetaType::Int, [](C &c, const QVariant &v) { c.setRadiusKm(v.toInt()); },
            [](const QVariant &v) {
                // Only a value listed in C::radiusOptions passes.
                return std::find(
                           std::begin(C::radiusOptions), std::end(C::radiusOptions), v.toInt())
                    != std::end(C::radiusOptions);
            }},
        {"busy", QMetaType::Bool, [](C &c, const QVariant &v) { c.setBusy(v.toBool()); }},
        {"status", QMetaType::QString, [](C &c, const QVariant &v) { c.setStatus(v.toString()); }},
        {"origin", QMetaType::QString, [](C &c, const QVariant &v) { c.setOrigin(v.toString()); }},
        {"results", QMetaType::QVariantList,
            [](C &c, const QVariant &v) { c.setResults(*placesOf(v)); },
            [](const QVariant &v) { return placesOf(v).has_value(); }},
    };
    return apply(controller, state, fields, "explore");
}

bool SceneState::login(LoginController *controller, const QVariantMap &state)
{
    using C = LoginController;
    static const std::vector<Field<C>> fields{
        {"email", QMetaType::QString, [](C &c, const QVariant &v) { c.setEmail(v.toString()); }},
        {"codeSent", QMetaType::Bool, [](C &c, const QVariant &v) { c.setCodeSent(v.toBool()); }},
        {"code", QMetaType::QString, [](C &c, const QVariant &v) { c.setCode(v.toString()); },
            [](const QVariant &v) {
                // A code passes only when LoginController::acceptedCode returns a value for it.
                return LoginController::acceptedCode(v.toString()).has_value();
            }},
        {"busy", QMetaType::Bool, [](C &c, const QVariant &v) { c.setBusy(v.toBool()); }},
        {"error", QMetaType::QString, [](C &c, const QVariant &v) { c.setError(v.toString()); }},
    };
    // The last argument only names the screen in the warnings.
    return apply(controller, state, fields, "sign-in");
}

bool SceneState::onboarding(OnboardingController *controller, const QVariantMap &state)
{
    using C = OnboardingController;
    static const std::vector<Field<C>> fields{
        {"name", QMetaType::QString, [](C &c, const QVariant &v) { c.setName(v.toString()); }},
        {"signedInAs", QMetaType::QString,
            [](C &c, const QVariant &v) { c.setSignedInAs(v.toString()); }},
        {"busy", QMetaType::Bool, [](C &c, const QVariant &v) { c.setBusy(v.toBool()); }},
        {"error", QMetaType::QString, [](C &c, const QVariant &v) { c.setError(v.toString()); }},
    };
    return apply(controller, state, fields, "name-claim");
}

bool SceneState::map(MapController *controller, const QVariantMap &state)
{
    using C = MapController;
    // Both keys must convert to double. A missing key fails, and a numeric string passes.
    const auto isPosition = [](const QVariant &v) {
        const QVariantMap m = v.toMap();
        bool latOk = false;
        bool lonOk = false;
        m.value(QStringLiteral("latitude")).toDouble(&latOk);
        m.value(QStringLiteral("longitude")).toDouble(&lonOk);
        return latOk && lonOk;
    };
    // Built on the first call, and it keeps the copy of isPosition made then.
    static const std::vector<Field<C>> fields{
        {"posts", QMetaType::QVariantList, [](C &c, const QVariant &v) { c.setPosts(*postsOf(v)); },
            [](const QVariant &v) { return postsOf(v).has_value(); }},
        {"ownPosition", QMetaType::QVariantMap,
            [](C &c, const QVariant &v) {
                const QVariantMap m = v.toMap();
                c.setOwnPosition(m.value(QStringLiteral("latitude")).toDouble(),
                    m.value(QStringLiteral("longitude")).toDouble());
            },
            isPosition},
        {"loading", QMetaType::Bool, [](C &c, const QVariant &v) { c.setLoading(v.toBool()); }},
    };
    return apply(controller, state, fields, "map");
}

namespace {

// The file behind a local or resource address ("qrc:/x" is ":/x").
QString filePathOf(const QVariant &address)
{
    const QUrl url(address.toString());
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.toLocalFile();
}

} // namespace

bool SceneState::createPost(CreatePostController *controller, const QVariantMap &state)
{
    using C = CreatePostController;
    // Turns a string or bool setter into a Field setter, so plain fields need one line each.
    const auto text = [](void (C::*set)(const QString &)) {
        return [set](C &c, const QVariant &v) { (c.*set)(v.toString()); };
    };
    const auto flag = [](void (C::*set)(bool)) {
        return [set](C &c, const QVariant &v) { (c.*set)(v.toBool()); };
    };
    // True only for a list of exactly count items, each of which converts to double.
    const auto numbers = [](const QVariant &v, int count) {
        const QVariantList list = v.toList();
        if (list.size() != count)
            return false;
        for (const QVariant &item : list) {
            bool ok = false;
            item.toDouble(&ok);
            if (!ok)
                return false;
        }
        return true;
    };
    static const std::vector<Field<C>> fields{
        {"photo", QMetaType::QString,
            [](C &c, const QVariant &v) {
                QFile file(filePathOf(v));
                file.open(QIODevice::ReadOnly);
                PickedMedia media;
                media.bytes = file.readAll();
                media.preview
                    = previewOf(media.bytes, c.m_previewSide > 0 ? c.m_previewSide : 1024);
                media.position = photoPosition(media.bytes);
                // Passes false and an empty string, where the video field passes true and its
                // address.
                c.takeMedia(std::move(media), false, QString());
            },
            [](const QVariant &v) { return QFile::exists(filePathOf(v)); }},
        {"video", QMetaType::QString,
            [](C &c, const QVariant &v) {
                PickedMedia media;
                // No file is read for a video: the bytes are the fixed text "video", and the
                // address is passed on unchecked.
                media.bytes = QByteArrayLiteral("video");
                c.takeMedia(std::move(media), true, v.toString());
            }},
        {"caption", QMetaType::QString, text(&C::setCaption)},
        {"placeText", QMetaType::QString, text(&C::setPlaceText)},
        {"tagInput", QMetaType::QString, text(&C::setTagInput)},
        {"tags", QMetaType::QVariantList,
            [](C &c, const QVariant &v) { c.setTags(v.toStringList()); },
            [](const QVariant &v) { return v.toStringList().size() <= maxPostTags; }},
        {"position", QMetaType::QVariantList,
            [](C &c, const QVariant &v) {
                // The check ensured two numeric items, so both at() calls are in range.
                c.setPosition(v.toList().at(0).toDouble(), v.toList().at(1).toDouble());
            },
            [numbers](const QVariant &v) { return numbers(v, 2); }},
        {"locating", QMetaType::Bool, flag(&C::setLocating)},
        {"publishing", QMetaType::Bool, flag(&C::setPublishing)},
        {"message", QMetaType::QString, text(&C::setMessage)},
        {"photoPlace", QMetaType::QVariantMap,
            [](C &c, const QVariant &v) {
                const QVariantMap place = v.toMap();
                c.m_photoPosition
                    = PhotoPosition{place.value("lat").toDouble(), place.value("lon").toDouble()};
                // A name that is present, even an empty one, is kept; a missing name gives
                // nullopt.
                c.m_photoPlaceName = place.contains("name")
                    ? std::optional(place.value("name").toString())
                    : std::nullopt;
                // Both flags are cleared on every set, whatever their earlier values.
                c.m_photoPlaceUsed = false;
                c.m_photoLookupRunning = false;
                Q_EMIT c.photoPlaceChanged();
            },
            [numbers](const QVariant &v) {
                const QVariantMap place = v.toMap();
                // Missing lat or lon gives an invalid variant that fails the number test.
                return numbers(QVariantList{place.value("lat"), place.value("lon")}, 2);
            }},
    };
    return apply(controller, state, fields, "new-discovery");
}

void registerSceneState()
{
    // Each engine that asks for the singleton gets its own new SceneState.
    qmlRegisterSingletonType<SceneState>("LykoroScenes", 1, 0, "SceneState",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new SceneState; });
}

} // namespace lykoro
