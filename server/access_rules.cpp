#include "access_rules.h"

namespace lykoro::server {

QString readCondition(const TableDef &table, const Principal &who, QList<SqlValue> &binds)
{
    if (who.isService())
        return QStringLiteral("1");
    if (!who.isUser())
        return QStringLiteral("0");
    if (table.name == QLatin1String("posts")) {
        binds.append(who.userId);
        return QStringLiteral("(trashed = 0 OR user_id = ?)");
    }
    if (table.columnIndex(QStringLiteral("post_id")) >= 0) {
        // Comments and likes are read where their post is: their rows and counts would
        // otherwise tell others about a post in the trash.
        binds.append(who.userId);
        return QStringLiteral("EXISTS (SELECT 1 FROM posts p WHERE p.id = %1.post_id"
                              " AND (p.trashed = 0 OR p.user_id = ?))")
            .arg(table.name);
    }
    return QStringLiteral("1");
}

QString writeCondition(const TableDef &table, const Principal &who, QList<SqlValue> &binds)
{
    if (who.isService())
        return QStringLiteral("1");
    if (!who.isUser())
        return QStringLiteral("0");
    binds.append(who.userId);
    return table.ownerColumn + QStringLiteral(" = ?");
}

bool mayStore(Database &db, const TableDef &table, const Principal &who, const QList<SqlValue> &row)
{
    if (who.isService())
        return true;
    if (!who.isUser())
        return false;
    const int owner = table.columnIndex(table.ownerColumn);
    const auto *value = std::get_if<QString>(&row.at(owner));
    if (!value || *value != who.userId)
        return false;
    const int post = table.columnIndex(QStringLiteral("post_id"));
    if (post < 0)
        return true;
    Statement visible = db.prepare(
        QStringLiteral("SELECT 1 FROM posts WHERE id = ? AND (trashed = 0 OR user_id = ?)"));
    visible.bind(1, row.at(post));
    visible.bind(2, who.userId);
    return visible.next();
}

bool mayRead(const QString &table, const QJsonObject &row, const Principal &who)
{
    if (!who.isUser() || !findTable(table))
        return false;
    if (table == QLatin1String("posts") && row.value(QLatin1String("trashed")).toBool())
        return row.value(QLatin1String("user_id")).toString() == who.userId;
    return true;
}

} // namespace lykoro::server
