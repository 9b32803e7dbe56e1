/*
 * Drives the new-discovery page: it takes a photo or video from a file, a drop or the clipboard,
 * keeps the form's caption, place, tags and position, and publishes through FeedRepo. Each media
 * pick runs as a coroutine whose result goes to takeMedia(), which bumps m_mediaGeneration and
 * resets the photo's place offer. The coroutines hold a QPointer to the controller and call
 * stillShown() after each await before touching state; preview and reverse-lookup results are also
 * dropped when the generation has moved on. The registry comes from the constructor or from
 * classBegin().
 */
#include "create_post_screen.h"

#include "controller_services.h"
#include "error.h"
#include "feed_repo.h"
#include "format/coordinate_text.h"
#include "location_helper.h"
#include "logging.h"
#include "picked_media.h"
#include "profile_service.h"
#include "service_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cmath>
#include <exception>

namespace lykoro {

namespace {

QString failureText(const std::exception &failure)
{
    // An Error carries its own display text; any other exception falls back to what(), read in the
    // local 8-bit encoding.
    if (const auto *error = dynamic_cast<const Error *>(&failure))
        return error->text();
    return QString::fromLocal8Bit(failure.what());
}

// A coordinate as shown in the offer line: five decimals (about a metre) at most.
QString shownCoordinate(double value)
{
    // Rounded before formatting: 59.3293235 times 1e5 is 5932932.35, rounded to 5932932, giving
    // 59.32932.
    return coordinateText(std::round(value * 1e5) / 1e5);
}

// The local file behind an address, or nothing for anything else.
std::optional<QString> localPath(const QUrl &file)
{
    // A non-file address, or a file address with an empty local path, gives nothing; the pickers
    // then report the address as not a local file.
    if (!file.isLocalFile() || file.toLocalFile().isEmpty())
        return std::nullopt;
    return file.toLocalFile();
}

// "{title} (*.a *.A *.b *.B ...)": the dialogs match names with their letter case.
QStringList nameFilter(const QString &title, const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return {title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

} // namespace

QStringList CreatePostController::photoNameFilters()
{
    return nameFilter(QStringLiteral("Bilder"), photoExtensions());
}

QStringList CreatePostController::videoNameFilters()
{
    return nameFilter(QStringLiteral("Videor"), videoExtensions());
}

CreatePostController::CreatePostController(QObject *parent)
    : QObject(parent)
{
}

CreatePostController::CreatePostController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
}

CreatePostController::~CreatePostController() = default;

void CreatePostController::classBegin()
{
    if (!m_services)
        m_services = registryOf(this);
}

void CreatePostController::setCaption(const QString &text)
{
    if (text == m_caption)
        return;
    m_caption = text;
    Q_EMIT captionChanged();
}

void CreatePostController::setPlaceText(const QString &text)
{
    if (text == m_placeText)
        return;
    m_placeText = text;
    Q_EMIT placeTextChanged();
}

void CreatePostController::setTagInput(const QString &text)
{
    if (text == m_tagInput)
        return;
    m_tagInput = text;
    Q_EMIT tagInputChanged();
}

const QByteArray &CreatePostController::mediaBytes() const
{
    static const QByteArray none;
    // A static empty array lets the getter return a reference when no media has been chosen.
    return m_media ? *m_media : none;
}

void CreatePostController::setPreviewSide(int side)
{
    // Negative sides become 0. Only a chosen photo is re-scaled for the new size; a video has no
    // preview.
    side = std::max(0, side);
    if (side == m_previewSide)
        return;
    m_previewSide = side;
    Q_EMIT previewSideChanged();
    if (m_media && !m_isVideo)
        refreshPreview();
}

QString CreatePostController::photoPlaceText() const
{
    if (!m_photoPosition)
        return {};
    // The found place name wins; without one the rounded coordinates are shown, as in "59.32932,
    // 18.06858".
    const QString where = m_photoPlaceName && !m_photoPlaceName->isEmpty()
        ? *m_photoPlaceName
        : shownCoordinate(m_photoPosition->lat) + QStringLiteral(", ")
            + shownCoordinate(m_photoPosition->lon);
    return QStringLiteral("Fotot har en plats: ") + where;
}

void CreatePostController::setMessage(const QString &text)
{
    if (text == m_message)
        return;
    m_message = text;
    Q_EMIT messageChanged();
}

void CreatePostController::setLocating(bool locating)
{
    if (locating == m_locating)
        return;
    m_locating = locating;
    Q_EMIT locatingChanged();
}

void CreatePostController::setPublishing(bool publishing)
{
    if (publishing == m_publishing)
        return;
    m_publishing = publishing;
    Q_EMIT publishingChanged();
}

void CreatePostController::setTags(const QStringList &tags)
{
    if (tags == m_tags)
        return;
    m_tags = tags;
    Q_EMIT tagsChanged();
}

void CreatePostController::setPosition(
    std::optional<double> latitude, std::optional<double> longitude)
{
    if (latitude == m_latitude && longitude == m_longitude)
        return;
    m_latitude = latitude;
    m_longitude = longitude;
    Q_EMIT positionChanged();
}

void CreatePostController::setPreview(const QImage &preview)
{
    m_preview = preview;
    Q_EMIT previewChanged();
}

void CreatePostController::close()
{
    // Closing is one-way; later calls emit nothing.
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT closedChanged();
}

void CreatePostController::pickImageFile(const QUrl &file)
{
    if (const std::optional<QString> path = localPath(file))
        pickImageTask(*path);
    else
        setMessage(QStringLiteral("Kunde inte hämta bilden: ") + file.toDisplayString()
            + QStringLiteral(" är ingen lokal fil"));
}

void CreatePostController::pickVideoFile(const QUrl &file)
{
    if (const std::optional<QString> path = localPath(file))
        pickVideoTask(*path);
    else
        setMessage(QStringLiteral("Kunde inte hämta videon: ") + file.toDisplayString()
            + QStringLiteral(" är ingen lokal fil"));
}

bool CreatePostController::canTake(const QUrl &file) const
{
    const std::optional<QString> path = localPath(file);
    // Judged by extension only; the file is not opened here, so a later pick can still fail and
    // set a message.
    return path && mediaKindOf(*path) != MediaKind::None;
}

bool CreatePostController::pickDropped(const QUrl &file)
{
    const std::optional<QString> path = localPath(file);
    if (!path)
        return false;
    switch (mediaKindOf(*path)) {
    case MediaKind::Photo:
        pickImageTask(*path);
        return true;
    case MediaKind::Video:
        pickVideoTask(*path);
        return true;
    case MediaKind::None:
        break;
    }
    // Anything without a photo or video extension is refused, and false tells the drop area so.
    return false;
}

void CreatePostController::pasteImage()
{
    pasteImageTask();
}

void CreatePostController::takeMedia(PickedMedia media, bool isVideo, const QString &videoExtension)
{
    // Bumping the generation first makes pending preview and place lookups for the previous media
    // drop their results.
    ++m_mediaGeneration;
    m_media = std::move(media.bytes);
    m_isVideo = isVideo;
    // A photo keeps the previous video extension, which is read only when m_isVideo is set.
    if (isVideo)
        m_videoExtension = videoExtension;
    setPreview(isVideo ? QImage() : media.preview);
    // A new choice replaces the previous one's offer, used or not.
    m_photoPosition = isVideo ? std::nullopt : media.position;
    m_photoPlaceName.reset();
    m_photoPlaceUsed = false;
    m_photoNameWanted = false;
    m_photoLookupRunning = false;
    Q_EMIT mediaChanged();
    Q_EMIT photoPlaceChanged();
    setMessage(QString());
    // The reverse lookup starts only for a photo with a position, tagged with this generation.
    if (m_photoPosition)
        lookUpPhotoPlace(m_mediaGeneration, *m_photoPosition);
}

QCoro::Task<> CreatePostController::pickImageTask(QString path)
{
    const QPointer<CreatePostController> self(this);
    try {
        // Scaled to the current side; a later setPreviewSide() redoes it through refreshPreview().
        PickedMedia media = co_await readPhotoFile(path, m_previewSide);
        // The page may have gone while the file was read; nothing is touched then, not even the
        // message.
        if (!stillShown(self))
            co_return;
        takeMedia(std::move(media), false, QString());
    } catch (const std::exception &failure) {
        if (stillShown(self))
            setMessage(QStringLiteral("Kunde inte hämta bilden: ") + failureText(failure));
    }
}

QCoro::Task<> CreatePostController::pickVideoTask(QString path)
{
    const QPointer<CreatePostController> self(this);
    // Worked out from the path before the read: "clip.MOV" gives "mp4", "clip.mkv" gives "mkv".
    const QString extension = videoExtensionFor(path);
    try {
        PickedMedia media = co_await readVideoFile(path);
        if (!stillShown(self))
            co_return;
        takeMedia(std::move(media), true, extension);
    } catch (const std::exception &failure) {
        if (stillShown(self))
            setMessage(QStringLiteral("Kunde inte hämta videon: ") + failureText(failure));
    }
}

QCoro::Task<> CreatePostController::pasteImageTask()
{
    // The clipboard belongs to the UI thread; only the encoding runs on a worker.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Without a clipboard a null image is passed on, for photoFromImage() to deal with.
    const QImage image = clipboard ? clipboard->image() : QImage();
    const QPointer<CreatePostController> self(this);
    try {
        PickedMedia media = co_await photoFromImage(image, m_previewSide);
        if (!stillShown(self))
            co_return;
        takeMedia(std::move(media), false, QString());
    } catch (const std::exception &failure) {
        if (stillShown(self))
            setMessage(QStringLiteral("Kunde inte hämta bilden: ") + failureText(failure));
    }
}

QCoro::Task<> CreatePostController::refreshPreview()
{
    if (!m_media || m_isVideo)
        co_return;
    // Generation and side are copied before the await so the check below compares against what
    // this preview was made for.
    const quint64 generation = m_mediaGeneration;
    const int side = m_previewSide;
    const QPointer<CreatePostController> self(this);
    QImage preview = co_await previewInBackground(*m_media, side);
    // Dropped when other media was taken meanwhile, or the square changed size again.
    if (!stillShown(self) || generation != m_mediaGeneration || side != m_previewSide)
        co_return;
    setPreview(preview);
}

void CreatePostController::addTag(const QVariant &text)
{
    // An invalid or null argument (addTag() called without text) uses the field's own text
    // instead.
    const QString submitted = text.isValid() && !text.isNull() ? text.toString() : m_tagInput;
    const TagAddition addition = addTagTo(m_tags, submitted);
    setTags(addition.tags);
    if (addition.clearField)
        setTagInput(QString());
}

void CreatePostController::removeTag(const QString &tag)
{
    // Removes only the first match, and case-sensitively, unlike the duplicate check in
    // addTagTo().
    setTags(removeTagFrom(m_tags, tag));
}

void CreatePostController::getLocation()
{
    getLocationTask();
}

QCoro::Task<> CreatePostController::getLocationTask()
{
    // The button is a spinner meanwhile; a second request would only race the first.
    if (m_locating)
        co_return;
    setLocating(true);
    const QPointer<CreatePostController> self(this);
    std::optional<PlaceResult> place;
    // Without a registry or a LocationHelper the request ends with no place, which shows the same
    // message as a failed lookup.
    if (m_services && m_services->has<LocationHelper>()) {
        try {
            place = co_await m_services->get<LocationHelper>().getCurrentPlace();
        } catch (const std::exception &failure) {
            qCWarning(lcUi).noquote() << "The position could not be had:" << failureText(failure);
        }
    } else {
        qCDebug(lcUi) << "The new-discovery page has no location helper: no position";
    }
    if (!stillShown(self))
        co_return;
    setLocating(false);
    if (!place) {
        setMessage(QStringLiteral("Kunde inte hämta plats (behörighet av?)"));
        co_return;
    }
    // The position is set even when no name came back; the place field then keeps its text.
    setPosition(place->lat, place->lon);
    if (place->name && !place->name->isEmpty())
        setPlaceText(*place->name);
}

void CreatePostController::usePhotoPlace()
{
    // Taken once per chosen photo: m_photoPlaceUsed is cleared only by takeMedia().
    if (!m_photoPosition || m_photoPlaceUsed)
        return;
    m_photoPlaceUsed = true;
    setPosition(m_photoPosition->lat, m_photoPosition->lon);
    if (m_photoPlaceName && !m_photoPlaceName->isEmpty())
        setPlaceText(*m_photoPlaceName);
    else if (m_photoLookupRunning)
        m_photoNameWanted = true;
    Q_EMIT photoPlaceChanged();
}

QCoro::Task<> CreatePostController::lookUpPhotoPlace(quint64 generation, PhotoPosition position)
{
    // No LocationHelper means no lookup, so m_photoLookupRunning stays false and usePhotoPlace()
    // sets only the position.
    if (!m_services || !m_services->has<LocationHelper>())
        co_return;
    m_photoLookupRunning = true;
    Q_EMIT photoPlaceChanged();
    const QPointer<CreatePostController> self(this);
    std::optional<QString> name;
    try {
        name = co_await m_services->get<LocationHelper>()._reverseGeocode(
            position.lat, position.lon);
    } catch (const std::exception &failure) {
        qCDebug(lcUi).noquote() << "The photo's place was not found:" << failureText(failure);
    }
    // A result for earlier media is dropped; takeMedia() has already reset the running and wanted
    // flags for the new one.
    if (!stillShown(self) || generation != m_mediaGeneration)
        co_return;
    m_photoLookupRunning = false;
    m_photoPlaceName = name;
    // The field is filled only when the offer was taken while the lookup ran; otherwise the name
    // only feeds the offer text.
    if (m_photoNameWanted && name && !name->isEmpty())
        setPlaceText(*name);
    m_photoNameWanted = false;
    Q_EMIT photoPlaceChanged();
}

QString CreatePostController::authorName() const
{
    if (m_services && m_services->has<ProfileService>()) {
        const ProfileService &profiles = m_services->get<ProfileService>();
        if (profiles.hasProfile())
            return profiles.username();
    }
    // Without a loaded profile the post goes out under unknownAuthor.
    return unknownAuthor;
}

void CreatePostController::post()
{
    postTask();
}

QCoro::Task<> CreatePostController::postTask()
{
    // A second press while publishing does nothing.
    if (m_publishing)
        co_return;
    if (!m_media) {
        setMessage(QStringLiteral("Välj ett foto eller en video först"));
        co_return;
    }
    setPublishing(true);
    setMessage(QString());
    // The inputs as they are now: changes made while the call runs do not reach it.
    const QByteArray bytes = *m_media;
    const bool isVideo = m_isVideo;
    const QString caption = m_caption;
    const std::optional<double> latitude = m_latitude;
    const std::optional<double> longitude = m_longitude;
    const QString place = m_placeText;
    const QStringList tags = m_tags;
    const QString username = authorName();
    const QString extension = m_videoExtension;
    const QPointer<CreatePostController> self(this);
    try {
        // A missing registry throws here and is reported as a publishing failure, like any backend
        // error.
        FeedRepo &repo = requireRegistry(m_services).get<FeedRepo>();
        co_await repo.createPost(
            bytes, caption, isVideo, latitude, longitude, place, tags, username, extension);
    } catch (const std::exception &failure) {
        if (!stillShown(self))
            co_return;
        // Publishing is cleared only on failure, so the form can be sent again after the message.
        setPublishing(false);
        setMessage(QStringLiteral("Kunde inte publicera: ") + failureText(failure));
        co_return;
    }
    // Publishing stays set: the page is on its way out.
    if (stillShown(self))
        Q_EMIT closeRequested();
}

} // namespace lykoro
