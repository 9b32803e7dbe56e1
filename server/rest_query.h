#pragma once

#include "http_util.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lykoro::server {

struct TableDef;

// One entry of select=: a column (or every column), an optional alias and an optional ::text cast.
struct SelectItem {
    QString column; // "*" for all columns
    QString alias; // key in the row object; the column name when empty
    bool castToText = false;
};

struct Filter {
    enum class Op { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Is, In };
    QString column;
    Op op = Op::Eq;
    bool negated = false;
    QString value; // for every operator but In
    QStringList values; // for In
};

struct OrderTerm {
    QString column;
    bool descending = false;
    bool nullsFirst = false; // PostgreSQL's default: last when ascending, first when descending
};

// The query string of a table request, checked against the table's columns.
struct RestQuery {
    QList<SelectItem> select; // never empty: "*" when not given
    QList<Filter> filters;
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    qint64 offset = 0;
    QStringList onConflict;
    std::optional<QStringList> columns;
};

// Prefer header values that change what a request does.
struct Preferences {
    enum class Return { Minimal, Representation, HeadersOnly };
    enum class Resolution { None, MergeDuplicates, IgnoreDuplicates };
    Return returnMode = Return::Minimal;
    Resolution resolution = Resolution::None;
    bool countExact = false;
    bool missingDefault = false;
};

// Parses and checks the query string. Throws RestError (PGRST100 for syntax, 42703 for columns
// the table does not have).
RestQuery parseRestQuery(const QList<QueryParam> &params, const TableDef &table);

// Narrows the rows a read answers with as the hosted table service does: the limit/offset
// window meets the window of a "Range: first-last" (or "first-") header, then at most `maxRows`
// rows from its start (0: no cap). A Range header of another form is ignored; one whose first
// row lies after its last throws RestError 416 (PGRST103).
void applyReadWindow(RestQuery &query, const QByteArray &rangeHeader, qint64 maxRows);

// Reads every Prefer header (comma-separated lists, possibly repeated); unknown ones are ignored.
Preferences parsePreferences(const QList<QByteArray> &headers);

} // namespace lykoro::server
