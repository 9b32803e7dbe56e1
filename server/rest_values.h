#pragma once

#include "sqlite_db.h"
#include "table_schema.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

namespace lykoro::server {

// How column values travel between JSON, filter literals and SQLite:
//   text        <-> TEXT
//   float8      <-> REAL
//   bool        <-> INTEGER 0/1
//   timestamptz <-> TEXT "YYYY-MM-DDTHH:MM:SS.ffffff+00:00" (UTC, so text order is time order)
//   text[]      <-> TEXT holding a compact JSON array
// Conversions that PostgreSQL would refuse throw RestError (22P02, 22007, ...).

// A JSON payload value for a column, as PostgreSQL reads JSON into a row.
SqlValue sqlFromJson(const ColumnDef &column, const QJsonValue &value);

// A filter literal (eq, neq, gt, ...) for a column, as PostgreSQL casts it to the column type.
SqlValue sqlFromLiteral(const ColumnDef &column, const QString &literal);

// The JSON value of a stored column value.
QJsonValue jsonFromSql(const ColumnDef &column, const SqlValue &value);

// Appends the JSON text of column `index` of the current row of `statement`.
void appendColumnJson(
    QByteArray &out, const ColumnDef &column, const Statement &statement, int index, bool asText);

// A stored row (values in table column order) as a JSON object.
QJsonObject rowToJson(const TableDef &table, const QList<SqlValue> &row);

// "(v1, v2, null, ...)" as PostgreSQL shows a failing row.
QString describeRow(const TableDef &table, const QList<SqlValue> &row);

// The text form of a stored value in error details ("Key (id)=(...)").
QString valueText(const SqlValue &value);

} // namespace lykoro::server
