/*
 * Decides which realtime subscribers receive a committed row change and builds the
 * postgres_changes payloads for them. deliveriesFor() tests each active binding on the changed
 * public table against the new and old records through viewOf(). viewOf() combines the binding's
 * filter with the caller's read rule and answers In, Out, or Maybe when a record lacks columns.
 * Matching bindings fall into two lists: one delivered under the change's own type, and one that
 * gets an UPDATE recast as DELETE. Each list becomes at most one message, with the primary key as
 * old_record; bindingId() gives bindings stable ids.
 */
#include "realtime_delivery.h"

#include <QHash>

namespace lykoro::server {

namespace {

// The trailing empty string is reached only for a value outside the three enumerators.
QString typeName(RowChange::Type type)
{
    switch (type) {
    case RowChange::Type::Insert:
        return QStringLiteral("INSERT");
    case RowChange::Type::Update:
        return QStringLiteral("UPDATE");
    case RowChange::Type::Delete:
        return QStringLiteral("DELETE");
    }
    return QString();
}

// Maybe means the row could be in view, but the record lacks what is needed to decide.
enum class View { In, Out, Maybe };

// Whether a row is in a binding's view: readable by the subscriber and passing the filter.
// `complete` says whether the row carries every column (old records may hold only the key).
View viewOf(
    const ChangeBinding &binding, const QJsonObject &row, bool complete, const ReadRule &canRead)
{
    // An empty record said to be complete is out of view; an empty partial one carried nothing, so
    // it may have been in view.
    if (row.isEmpty())
        return complete ? View::Out : View::Maybe;
    View view = View::In;
    if (binding.filter) {
        switch (evaluateFilter(*binding.filter, binding.filterKind, row)) {
        case FilterResult::Match:
            break;
        case FilterResult::NoMatch:
            return View::Out;
        case FilterResult::Unknown:
            view = View::Maybe;
            break;
        }
    }
    // The read rule is only asked about complete rows. A partial record is always Maybe, even when
    // the filter matched, because the rule is never handed a partial row.
    if (complete)
        return canRead(row) ? view : View::Out;
    return View::Maybe;
}

bool hasAllColumns(const FeedTable &table, const QJsonObject &row)
{
    for (const FeedTable::Column &column : table.columns) {
        if (!row.contains(column.name))
            return false;
    }
    return true;
}

// Key columns absent from the row are left out, so the result can be smaller than the key; the
// caller checks the size.
QJsonObject primaryKeyOf(const FeedTable &table, const QJsonObject &row)
{
    QJsonObject key;
    for (const QString &column : table.primaryKey) {
        if (row.contains(column))
            key.insert(column, row.value(column));
    }
    return key;
}

} // namespace

const FeedTable::Column *FeedTable::column(const QString &columnName) const
{
    for (const Column &c : columns) {
        if (c.name == columnName)
            return &c;
    }
    return nullptr;
}

QJsonArray FeedTable::columnsJson() const
{
    QJsonArray list;
    for (const Column &c : columns)
        list.append(QJsonObject{{QLatin1String("name"), c.name}, {QLatin1String("type"), c.type}});
    return list;
}

qint64 bindingId(
    const QString &event, const QString &schema, const QString &table, const QString &filter)
{
    // Fields are joined with the 0x1F unit separator so neighbouring fields cannot run together,
    // and only the event is case-folded. The modulo keeps ids from 0 to 134,217,727, so distinct
    // bindings can still share an id.
    const QString key = event.toUpper() + QLatin1Char('\x1f') + schema + QLatin1Char('\x1f') + table
        + QLatin1Char('\x1f') + filter;
    // Seeded with 0 so the same binding gets the same id in every run; kept well inside the
    // integers a JSON number carries exactly.
    return qint64(qHash(key, size_t(0)) % (size_t(1) << 27));
}

QList<ChangeDelivery> deliveriesFor(const RowChange &change, const FeedTable &table,
    const QList<ChangeBinding> &bindings, const ReadRule &canRead)
{
    const QString type = typeName(change.type);
    // Old records may carry only some columns; when one is incomplete, the DELETE and
    // UPDATE-as-DELETE checks get Maybe instead of asking the read rule.
    const bool oldComplete = hasAllColumns(table, change.oldRecord);
    // The key of the row, from the old record when it has it, else from the new one.
    QJsonObject key = primaryKeyOf(table, change.oldRecord);
    // E.g. with a key of id alone, an old record {} yields an empty key, so the key is taken from
    // the new record instead.
    if (key.size() != table.primaryKey.size())
        key = primaryKeyOf(table, change.record);

    QList<qint64> asIs; // bindings that get the change under its own type
    QList<qint64> asDelete; // bindings for which an UPDATE takes the row out of view
    for (const ChangeBinding &binding : bindings) {
        if (!binding.active || binding.schema != QLatin1String("public")
            || binding.table != change.table)
            continue;
        switch (change.type) {
        case RowChange::Type::Insert:
            if (binding.listensTo(type)
                && viewOf(binding, change.record, true, canRead) == View::In)
                asIs.append(binding.id);
            break;
        case RowChange::Type::Update: {
            // An UPDATE whose new row is in view goes out as UPDATE even if the old row was not; a
            // binding listening only to DELETE then gets nothing.
            if (viewOf(binding, change.record, true, canRead) == View::In) {
                if (binding.listensTo(type))
                    asIs.append(binding.id);
            } else if (binding.listensTo(QStringLiteral("DELETE"))
                && viewOf(binding, change.oldRecord, oldComplete, canRead) != View::Out) {
                asDelete.append(binding.id);
            }
            break;
        }
        case RowChange::Type::Delete:
            if (binding.listensTo(type)
                && viewOf(binding, change.oldRecord, oldComplete, canRead) != View::Out)
                asIs.append(binding.id);
            break;
        }
    }

    // Two bindings that hash to the same id put that id in a list twice; duplicates are dropped
    // and the first order is kept.
    const auto unique = [](QList<qint64> ids) {
        QList<qint64> out;
        for (qint64 id : ids) {
            if (!out.contains(id))
                out.append(id);
        }
        return out;
    };
    const auto data = [&](const QString &dataType) {
        QJsonObject d{{QLatin1String("schema"), QStringLiteral("public")},
            {QLatin1String("table"), change.table},
            {QLatin1String("commit_timestamp"), change.commitTimestamp},
            {QLatin1String("type"), dataType}, {QLatin1String("columns"), table.columnsJson()},
            {QLatin1String("errors"), QJsonValue::Null}};
        // INSERT carries only record, DELETE only old_record, and UPDATE both; old_record is
        // always the primary key, never the full old row.
        if (dataType != QLatin1String("DELETE"))
            d.insert(QLatin1String("record"), change.record);
        if (dataType != QLatin1String("INSERT"))
            d.insert(QLatin1String("old_record"), key);
        return d;
    };

    QList<ChangeDelivery> deliveries;
    if (!asIs.isEmpty())
        deliveries.append(ChangeDelivery{type, unique(asIs), data(type)});
    if (!asDelete.isEmpty())
        deliveries.append(ChangeDelivery{
            QStringLiteral("DELETE"), unique(asDelete), data(QStringLiteral("DELETE"))});
    return deliveries;
}

} // namespace lykoro::server
