#pragma once

#include "principal.h"
#include "sqlite_db.h"
#include "table_schema.h"

#include <QJsonObject>
#include <QString>

namespace lykoro::server {

// The row-level rules of the tables, as policies would state them:
//   read   every table: signed-in users only; posts in the trash only for their author, and
//          the comments and likes of such a post likewise
//   write  insert, update, delete: signed-in users, only rows whose owner column (user_id,
//          for profiles id) is their own id, before and after the change; a like or comment
//          only on a post the writer can read (so nobody but its author likes or comments on
//          a post in the trash, nor learns from the answer that it exists)
// The anonymous role sees no rows and may change none; the service role passes every rule.

// A condition for a WHERE clause that keeps the rows `who` may read; adds its bound values.
QString readCondition(const TableDef &table, const Principal &who, QList<SqlValue> &binds);

// A condition that keeps the rows `who` may update or delete (besides reading them).
QString writeCondition(const TableDef &table, const Principal &who, QList<SqlValue> &binds);

// Whether a row (values in table column order) may be stored by `who` (the WITH CHECK rule).
bool mayStore(
    Database &db, const TableDef &table, const Principal &who, const QList<SqlValue> &row);

// The read rule on a row in JSON form (used by realtime delivery, which carries posts only: the
// rule on comments and likes, which needs their post, is not applied here).
bool mayRead(const QString &table, const QJsonObject &row, const Principal &who);

} // namespace lykoro::server
