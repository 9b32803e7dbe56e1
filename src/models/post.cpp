/*
 * Builds Post values from backend rows through RowReader, which throws on wrongly typed columns,
 * and supplies the derived values QML reads. Post and QList<Post> are registered as meta types at
 * start-up through Q_CONSTRUCTOR_FUNCTION, so both can be carried in QVariant and queued signals.
 */
#include "models/post.h"

#include "models/row_reader.h"

#include <limits>

namespace lykoro {

namespace {

void registerPostTypes()
{
    qRegisterMetaType<Post>();
    qRegisterMetaType<QList<Post>>();
}
Q_CONSTRUCTOR_FUNCTION(registerPostTypes)

double orNaN(std::optional<double> value)
{
    // A quiet NaN compares unequal to everything, including itself, so QML code must test
    // hasLocation rather than compare the coordinate.
    return value.value_or(std::numeric_limits<double>::quiet_NaN());
}

} // namespace

Post Post::fromMap(const QJsonObject &row, const Clock &clock)
{
    const RowReader r(row, QStringLiteral("posts"));
    Fields f;
    // Only id and user_id throw when missing. username, image_url and media_type fall back to
    // defaults, so a row with just the two ids still builds a Post.
    f.id = r.requiredText(QStringLiteral("id"));
    f.userId = r.requiredText(QStringLiteral("user_id"));
    f.username = r.textOr(QStringLiteral("username"), QStringLiteral("okänd"));
    f.imageUrl = r.textOr(QStringLiteral("image_url"), QString());
    f.thumbUrl = r.optionalText(QStringLiteral("thumb_url"));
    f.caption = r.optionalText(QStringLiteral("caption"));
    f.placeName = r.optionalText(QStringLiteral("place_name"));
    f.latitude = r.optionalReal(QStringLiteral("latitude"));
    f.longitude = r.optionalReal(QStringLiteral("longitude"));
    f.mediaType = r.textOr(QStringLiteral("media_type"), QStringLiteral("image"));
    f.tags = r.textList(QStringLiteral("tags"));
    f.createdAt = r.instantOrNow(QStringLiteral("created_at"), clock);
    // Not kept: the query that read the row tells whether the post is in the trash.
    r.requireBoolOrMissing(QStringLiteral("trashed"));
    return Post(std::move(f));
}

QString Post::displayImage() const
{
    // An empty thumbnail counts as absent. The fallback, imageUrl, is itself empty when the row
    // had no image_url.
    if (m.thumbUrl && !m.thumbUrl->isEmpty())
        return *m.thumbUrl;
    return m.imageUrl;
}

double Post::latitudeOrNaN() const
{
    return orNaN(m.latitude);
}

double Post::longitudeOrNaN() const
{
    return orNaN(m.longitude);
}

} // namespace lykoro
