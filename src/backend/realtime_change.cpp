/*
 * Builds a RealtimeChange from the data object of a postgres_changes message. It returns nothing
 * when the change type is unknown, the table is missing or empty, or a record is not an object.
 * The same applies when an insert or update carries no record. Optional fields (schema, timestamp,
 * errors) default to empty.
 */
#include "realtime_change.h"

namespace lykoro {

std::optional<RealtimeChange> RealtimeChange::fromData(const QJsonObject &data)
{
    RealtimeChange change;
    // The type is matched without regard to case, so "insert" and "INSERT" are both accepted.
    const QString type = data.value(QStringLiteral("type")).toString().toUpper();
    if (type == QLatin1String("INSERT"))
        change.type = Type::Insert;
    else if (type == QLatin1String("UPDATE"))
        change.type = Type::Update;
    else if (type == QLatin1String("DELETE"))
        change.type = Type::Delete;
    else
        return std::nullopt;

    const QJsonValue table = data.value(QStringLiteral("table"));
    if (!table.isString() || table.toString().isEmpty())
        return std::nullopt;
    change.table = table.toString();
    // Schema and commit timestamp are not required; missing or non-text values become empty
    // strings.
    change.schema = data.value(QStringLiteral("schema")).toString();
    change.commitTimestamp = data.value(QStringLiteral("commit_timestamp")).toString();

    // Absent and null records are empty; any other non-object makes the message unusable.
    const auto readObject = [](const QJsonValue &value, QJsonObject &out) {
        // A null or absent record leaves the field empty, which is only valid for deletes because
        // of the check below.
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isObject())
            return false;
        out = value.toObject();
        return true;
    };
    if (!readObject(data.value(QStringLiteral("record")), change.record)
        || !readObject(data.value(QStringLiteral("old_record")), change.oldRecord))
        return std::nullopt;
    // An insert or update without the new row is useless to a consumer, so it is rejected, while a
    // delete may come with old_record only.
    if (change.type != Type::Delete && change.record.isEmpty())
        return std::nullopt;

    const QJsonValue errors = data.value(QStringLiteral("errors"));
    // Errors arrive either as an array or as one string; a string is wrapped into a one-item
    // array, and any other type is ignored.
    if (errors.isArray())
        change.errors = errors.toArray();
    else if (errors.isString())
        change.errors = QJsonArray{errors};
    return change;
}

} // namespace lykoro
