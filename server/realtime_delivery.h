#pragma once

#include "change_bus.h"
#include "realtime_filter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lykoro::server {

// A table whose changes the feed publishes: its columns with PostgreSQL type names, in order,
// and its primary key.
struct FeedTable {
    struct Column {
        QString name;
        QString type; // "text", "bool", "float8", "timestamptz", "_text", ...
        FilterValueKind kind; // how filters compare it
    };
    QString name;
    QList<Column> columns;
    QStringList primaryKey;

    const Column *column(const QString &name) const;
    QJsonArray columnsJson() const;
};

// One postgres_changes binding of a joined channel.
struct ChangeBinding {
    qint64 id = 0;
    QString event; // "*", "INSERT", "UPDATE" or "DELETE"
    QString schema;
    QString table;
    std::optional<ChangeFilter> filter;
    FilterValueKind filterKind = FilterValueKind::Text;
    bool active = false; // false when the binding could not be subscribed

    bool listensTo(const QString &type) const
    {
        return event == QLatin1String("*") || event == type;
    }
};

// One postgres_changes message for a channel: the ids of the bindings it is for and its data.
struct ChangeDelivery {
    QString type; // "INSERT", "UPDATE" or "DELETE"
    QList<qint64> ids;
    QJsonObject data;
};

// What a subscriber may read, as the table's SELECT rule decides.
using ReadRule = std::function<bool(const QJsonObject &row)>;

// The messages a channel with these bindings receives for one committed change. Each binding
// sees the table as a query with its filter and the subscriber's read rule would show it:
//  - INSERT: delivered when the new row is in view.
//  - UPDATE: delivered as UPDATE when the new row is in view. When the new row is out of view
//    but the old one was (or may have been: the old record lacks the columns to tell), bindings
//    listening to DELETE (or "*") get a DELETE whose old_record is the primary key, so copies
//    drop the row.
//  - DELETE: delivered when the old row was (or may have been) in view, old_record = primary key.
// Bindings of the same outcome share one message; at most one message per type.
QList<ChangeDelivery> deliveriesFor(const RowChange &change, const FeedTable &table,
    const QList<ChangeBinding> &bindings, const ReadRule &canRead);

// A stable integer id for a binding, from its event, schema, table and filter.
qint64 bindingId(
    const QString &event, const QString &schema, const QString &table, const QString &filter);

} // namespace lykoro::server
