#pragma once

#include "create_post_input.h"
#include "photo_position.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace lykoro {

class ServiceRegistry;
struct PickedMedia;

// The form for a new discovery: one photo or video, a caption, up to eight tags and a place,
// published through the feed repository. Nothing of it is stored; it lives as long as its page.
//
// Every wait (reading a chosen file, the position, a place lookup, the publication) ends by
// checking that the page is still shown: after close() or destruction a late answer changes
// nothing. There is one message line; it is cleared when media is chosen and when publishing
// starts, and nothing else clears it.
class CreatePostController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(QString placeText READ placeText WRITE setPlaceText NOTIFY placeTextChanged)
    Q_PROPERTY(QString tagInput READ tagInput WRITE setTagInput NOTIFY tagInputChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY mediaChanged)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY mediaChanged)
    Q_PROPERTY(QString videoExtension READ videoExtension NOTIFY mediaChanged)
    // The chosen photo at the size of the preview square (previewSide); null otherwise.
    Q_PROPERTY(QVariant preview READ previewValue NOTIFY previewChanged)
    // The side of the preview square in device pixels, as the view lays it out.
    Q_PROPERTY(int previewSide READ previewSide WRITE setPreviewSide NOTIFY previewSideChanged)
    Q_PROPERTY(bool hasPosition READ hasPosition NOTIFY positionChanged)
    Q_PROPERTY(double latitude READ latitude NOTIFY positionChanged)
    Q_PROPERTY(double longitude READ longitude NOTIFY positionChanged)
    Q_PROPERTY(bool locating READ locating NOTIFY locatingChanged)
    Q_PROPERTY(bool publishing READ publishing NOTIFY publishingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // The chosen photo's own position, offered until it is used or other media is chosen.
    Q_PROPERTY(bool photoPlaceOffered READ photoPlaceOffered NOTIFY photoPlaceChanged)
    Q_PROPERTY(QString photoPlaceText READ photoPlaceText NOTIFY photoPlaceChanged)
    // The place name of the photo's position is being looked up.
    Q_PROPERTY(bool photoPlaceLookingUp READ photoPlaceLookingUp NOTIFY photoPlaceChanged)
    Q_PROPERTY(bool closed READ isClosed NOTIFY closedChanged)
    // The file dialogs' filters: the photo and the video types, in either letter case.
    Q_PROPERTY(QStringList photoNameFilters READ photoNameFilters CONSTANT)
    Q_PROPERTY(QStringList videoNameFilters READ videoNameFilters CONSTANT)

public:
    // The name a discovery is published under when no profile is loaded.
    static inline const QString unknownAuthor = QStringLiteral("okänd");

    // Made by QML: the services come from the engine's registry.
    explicit CreatePostController(QObject *parent = nullptr);
    // Made by C++ with the services it uses.
    explicit CreatePostController(ServiceRegistry &services, QObject *parent = nullptr);
    ~CreatePostController() override;

    QString caption() const { return m_caption; }
    void setCaption(const QString &text);
    QString placeText() const { return m_placeText; }
    void setPlaceText(const QString &text);
    QString tagInput() const { return m_tagInput; }
    void setTagInput(const QString &text);
    QStringList tags() const { return m_tags; }
    bool hasMedia() const { return m_media.has_value(); }
    bool isVideo() const { return m_isVideo; }
    QString videoExtension() const { return m_videoExtension; }
    const QByteArray &mediaBytes() const;
    QImage preview() const { return m_preview; }
    QVariant previewValue() const { return QVariant::fromValue(m_preview); }
    int previewSide() const { return m_previewSide; }
    void setPreviewSide(int side);
    bool hasPosition() const { return m_latitude.has_value() && m_longitude.has_value(); }
    double latitude() const { return m_latitude.value_or(0); }
    double longitude() const { return m_longitude.value_or(0); }
    bool locating() const { return m_locating; }
    bool publishing() const { return m_publishing; }
    QString message() const { return m_message; }
    bool photoPlaceOffered() const { return m_photoPosition.has_value() && !m_photoPlaceUsed; }
    QString photoPlaceText() const;
    bool photoPlaceLookingUp() const { return m_photoLookupRunning; }
    bool isClosed() const { return m_closed; }
    static QStringList photoNameFilters();
    static QStringList videoNameFilters();

    // Chooses the photo or video at a local file address (from the file dialog, a drop).
    Q_INVOKABLE void pickImageFile(const QUrl &file);
    Q_INVOKABLE void pickVideoFile(const QUrl &file);
    // Chooses a dropped file as a photo or video by its type; false (and nothing done) when it
    // is neither, or not a local file.
    Q_INVOKABLE bool pickDropped(const QUrl &file);
    // Whether a file would be taken by pickDropped.
    Q_INVOKABLE bool canTake(const QUrl &file) const;
    // Chooses the clipboard's picture as a photo; a message when it holds none.
    Q_INVOKABLE void pasteImage();
    // Adds the given text as a tag, or the tags field's text when none (undefined) is given.
    Q_INVOKABLE void addTag(const QVariant &text = QVariant());
    Q_INVOKABLE void removeTag(const QString &tag);
    // Fills in the coordinates and, when one is found, the place from the device position.
    Q_INVOKABLE void getLocation();
    // Takes the photo's own position, and its place name once the lookup has one.
    Q_INVOKABLE void usePhotoPlace();
    // Publishes; closeRequested follows on success.
    Q_INVOKABLE void post();
    // The page is no longer shown: whatever finishes from now on changes nothing.
    Q_INVOKABLE void close();

    // The same actions as tasks, for callers that wait for them.
    QCoro::Task<> pickImageTask(QString path);
    QCoro::Task<> pickVideoTask(QString path);
    QCoro::Task<> pasteImageTask();
    QCoro::Task<> getLocationTask();
    QCoro::Task<> postTask();

    void classBegin() override;
    void componentComplete() override { }

Q_SIGNALS:
    void captionChanged();
    void placeTextChanged();
    void tagInputChanged();
    void tagsChanged();
    void mediaChanged();
    void previewChanged();
    void previewSideChanged();
    void positionChanged();
    void locatingChanged();
    void publishingChanged();
    void messageChanged();
    void photoPlaceChanged();
    void closedChanged();
    // Published: the page should close, returning nothing.
    void closeRequested();

private:
    friend class SceneState;

    // Whether a continuation may still change the form.
    static bool stillShown(const QPointer<CreatePostController> &self)
    {
        return self && !self->m_closed;
    }
    void setMessage(const QString &text);
    void setLocating(bool locating);
    void setPublishing(bool publishing);
    void setTags(const QStringList &tags);
    void setPosition(std::optional<double> latitude, std::optional<double> longitude);
    void setPreview(const QImage &preview);
    // Takes picked media as the form's media, with its photo's position offered.
    void takeMedia(PickedMedia media, bool isVideo, const QString &videoExtension);
    QCoro::Task<> lookUpPhotoPlace(quint64 generation, PhotoPosition position);
    QCoro::Task<> refreshPreview();
    QString authorName() const;

    QPointer<ServiceRegistry> m_services;
    bool m_closed = false;

    QString m_caption;
    QString m_placeText;
    QString m_tagInput;
    QStringList m_tags;
    std::optional<QByteArray> m_media;
    bool m_isVideo = false;
    QString m_videoExtension = QStringLiteral("mp4");
    QImage m_preview;
    int m_previewSide = 0;
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
    bool m_locating = false;
    bool m_publishing = false;
    QString m_message;

    // Counts the media taken, so that a late preview or place lookup for earlier media is
    // dropped.
    quint64 m_mediaGeneration = 0;
    std::optional<PhotoPosition> m_photoPosition;
    std::optional<QString> m_photoPlaceName;
    bool m_photoPlaceUsed = false;
    bool m_photoLookupRunning = false;
    // The place name of the photo's position goes into the place field when it arrives.
    bool m_photoNameWanted = false;
};

} // namespace lykoro
