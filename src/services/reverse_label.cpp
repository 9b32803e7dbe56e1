/*
 * Turns a Nominatim reverse-geocoding JSON answer into a short label. It prefers place and region
 * from the address object and falls back to the top-level display_name.
 */
#include "reverse_label.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <initializer_list>

namespace lykoro {

namespace {

// The value of the first of the keys that is present and not null. Nominatim sends texts
// there; any other value makes the answer unusable (broken is set).
std::optional<QString> firstOf(
    const QJsonObject &object, std::initializer_list<const char *> keys, bool &broken)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            continue;
        // A non-string value still ends the search for this key list. For example, a numeric
        // village hides a town behind it and makes the whole answer nothing.
        if (!value.isString())
            broken = true;
        return value.toString();
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> reverseLabel(const QString &answerText)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answerText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    const QJsonValue address = top.value(QLatin1String("address"));
    // A missing or null address skips straight to display_name; an address of any other non-object
    // type rejects the answer.
    if (!address.isUndefined() && !address.isNull()) {
        if (!address.isObject())
            return std::nullopt;
        const QJsonObject parts = address.toObject();
        bool broken = false;
        const std::optional<QString> place = firstOf(
            parts, {"village", "town", "city", "hamlet", "suburb", "municipality"}, broken);
        const std::optional<QString> region = firstOf(parts, {"county", "state"}, broken);
        if (broken)
            return std::nullopt;
        // A region alone is not enough: {"county":"X"} with no place falls back to display_name.
        if (place) {
            if (region)
                return *place + QStringLiteral(", ") + *region;
            return place;
        }
    }
    const QJsonValue displayName = top.value(QLatin1String("display_name"));
    if (!displayName.isString())
        return std::nullopt;
    return displayName.toString();
}

} // namespace lykoro
