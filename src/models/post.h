#pragma once

#include "models/clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <optional>

namespace lykoro {

// One discovery, as read from a row of table "posts". Immutable: a change builds a new Post.
// The properties make it readable from QML; there an absent optional text reads as "" and an
// absent coordinate as NaN (hasLocation tells whether both coordinates are there).
class Post {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString imageUrl READ imageUrl CONSTANT)
    Q_PROPERTY(QString thumbUrl READ thumbUrlText CONSTANT)
    Q_PROPERTY(QString caption READ captionText CONSTANT)
    Q_PROPERTY(QString placeName READ placeNameText CONSTANT)
    Q_PROPERTY(bool hasLocation READ hasLocation CONSTANT)
    Q_PROPERTY(double latitude READ latitudeOrNaN CONSTANT)
    Q_PROPERTY(double longitude READ longitudeOrNaN CONSTANT)
    Q_PROPERTY(QString mediaType READ mediaType CONSTANT)
    Q_PROPERTY(QStringList tags READ tags CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(bool isVideo READ isVideo CONSTANT)
    Q_PROPERTY(QString displayImage READ displayImage CONSTANT)

public:
    struct Fields {
        QString id{};
        QString userId{};
        QString username{};
        QString imageUrl{};
        std::optional<QString> thumbUrl{};
        std::optional<QString> caption{};
        std::optional<QString> placeName{};
        std::optional<double> latitude{};
        std::optional<double> longitude{};
        QString mediaType{};
        QStringList tags{};
        QDateTime createdAt{}; // UTC
        bool operator==(const Fields &) const = default;
    };

    Post() = default;
    explicit Post(Fields fields)
        : m(std::move(fields))
    {
    }

    // Builds a Post from one row of "posts". Throws lykoro::Error when id or user_id is missing
    // or not text, or another column holds a value of the wrong kind (including a "trashed"
    // that is neither boolean nor missing). An unreadable created_at becomes the clock's now.
    static Post fromMap(const QJsonObject &row, const Clock &clock = {});

    const QString &id() const { return m.id; }
    const QString &userId() const { return m.userId; }
    const QString &username() const { return m.username; }
    const QString &imageUrl() const { return m.imageUrl; }
    const std::optional<QString> &thumbUrl() const { return m.thumbUrl; }
    const std::optional<QString> &caption() const { return m.caption; }
    const std::optional<QString> &placeName() const { return m.placeName; }
    std::optional<double> latitude() const { return m.latitude; }
    std::optional<double> longitude() const { return m.longitude; }
    const QString &mediaType() const { return m.mediaType; }
    const QStringList &tags() const { return m.tags; }
    const QDateTime &createdAt() const { return m.createdAt; }
    const Fields &fields() const { return m; }

    // True exactly for the media type "video" (case-sensitive).
    bool isVideo() const { return m.mediaType == QLatin1String("video"); }
    // The thumbnail when present and not empty, else the full media address.
    QString displayImage() const;
    bool hasLocation() const { return m.latitude.has_value() && m.longitude.has_value(); }

    bool operator==(const Post &other) const { return m == other.m; }

private:
    QString thumbUrlText() const { return m.thumbUrl.value_or(QString()); }
    QString captionText() const { return m.caption.value_or(QString()); }
    QString placeNameText() const { return m.placeName.value_or(QString()); }
    double latitudeOrNaN() const;
    double longitudeOrNaN() const;

    Fields m;
};

} // namespace lykoro

Q_DECLARE_METATYPE(lykoro::Post)
