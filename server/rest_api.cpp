/*
 * Serves table requests: handle checks the schema header, parses the query against the table
 * definition, windows reads by Range and the row cap, reads Prefer and Accept, then dispatches by
 * method. A read builds one SELECT whose WHERE joins the request filters with the read rule, and
 * for writes also the write rule; bind values are collected in the order of their placeholders.
 * Rows stream straight into a JSON body through per-column key prefixes. Write answers go through
 * writeResponse. Any RestError or DbError thrown on the way becomes an error response.
 */
#include "rest_api.h"

#include "access_rules.h"
#include "http_util.h"
#include "like_pattern.h"
#include "rest_error.h"
#include "rest_values.h"
#include "server_clock.h"
#include "server_log.h"

#include <QHttpServerRequest>
#include <QLocale>
#include <QMetaEnum>
#include <QUrl>

namespace lykoro::server {

namespace {

constexpr const char *kObjectType = "application/vnd.pgrst.object+json; charset=utf-8";

// The columns a select list reads, with their keys and casts.
struct OutputColumn {
    // Position in the table definition, used to find the ColumnDef and, in renderRows, the value
    // in a stored row.
    int index;
    QByteArray prefix; // what comes before the value: '{' or ',', the quoted key and ':'
    bool asText;
};

// Expands the select list into one entry per output column; '*' stands for every table column
// under its own name with no cast. Only the first prefix opens the object, so a row is written as
// prefix, value for each column, then '}'. Example: select=id,n:name gives the prefixes {"id": and
// ,"n":. columnIndex is not checked here because parseSelect has already refused unknown columns.
QList<OutputColumn> outputColumns(const TableDef &table, const QList<SelectItem> &select)
{
    QList<OutputColumn> out;
    const auto add = [&out](int index, const QString &key, bool asText) {
        QByteArray prefix(out.isEmpty() ? "{" : ",");
        appendJsonString(prefix, QStringView(key));
        prefix.append(':');
        out.append({index, prefix, asText});
    };
    for (const SelectItem &item : select) {
        if (item.column == QLatin1String("*")) {
            for (qsizetype i = 0; i < table.columns.size(); ++i)
                add(int(i), table.columns[i].name, false);
            continue;
        }
        add(table.columnIndex(item.column), item.alias.isEmpty() ? item.column : item.alias,
            item.castToText);
    }
    return out;
}

void appendValueJson(QByteArray &out, const ColumnDef &column, const SqlValue &value, bool asText)
{
    // A NULL of any type is written as JSON null, even under a text cast.
    if (std::holds_alternative<std::monostate>(value)) {
        out.append("null");
        return;
    }
    const bool quote
        = asText || column.type == ColumnType::Text || column.type == ColumnType::Timestamp;
    // Booleans are held as integers, and any non-zero value is true; a text cast writes "true" or
    // "false" as strings.
    if (column.type == ColumnType::Bool) {
        const bool b = std::get<qint64>(value) != 0;
        out.append(asText ? (b ? "\"true\"" : "\"false\"") : (b ? "true" : "false"));
    } else if (column.type == ColumnType::TextArray && !asText) {
        out.append(std::get<QString>(value).toUtf8());
    } else if (quote) {
        appendJsonString(out, QStringView(valueText(value)));
    } else {
        out.append(valueText(value).toUtf8());
    }
}

RestError singleObjectError(qsizetype rows)
{
    return RestError(406, QStringLiteral("PGRST116"),
        QStringLiteral("Cannot coerce the result to a single JSON object"),
        QStringLiteral("The result contains %1 rows").arg(rows));
}

QByteArray contentRange(qint64 first, qsizetype count, std::optional<qint64> total)
{
    const QByteArray totalText = total ? QByteArray::number(*total) : QByteArray("*");
    if (count == 0)
        return "*/" + totalText;
    return QByteArray::number(first) + '-' + QByteArray::number(first + count - 1) + '/'
        + totalText;
}

// Accept: the array form unless the object media type is asked for; anything else is refused.
bool wantsSingleObject(const QHttpServerRequest &request)
{
    const QByteArray accept = headerValue(request, "accept").trimmed();
    if (accept.isEmpty())
        return false;
    // Media ranges are tried in the order sent, with parameters such as q dropped, and the first
    // known one decides. So "application/json, application/vnd.pgrst.object+json" yields an array.
    for (const QByteArray &raw : accept.split(',')) {
        const QByteArray type = raw.split(';').first().trimmed().toLower();
        if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object")
            return true;
        if (type == "application/json" || type == "*/*" || type == "application/*")
            return false;
    }
    // Reached only when no listed type is known, e.g. text/html; an empty header was already taken
    // as the array form.
    throw RestError(406, QStringLiteral("PGRST107"),
        QStringLiteral("None of these media types are available: %1")
            .arg(QString::fromUtf8(accept)));
}

void checkSchemaHeader(const QHttpServerRequest &request, QByteArrayView name)
{
    const QByteArray schema = headerValue(request, name).trimmed();
    if (!schema.isEmpty() && schema != "public")
        throw RestError(406, QStringLiteral("PGRST106"),
            QStringLiteral("The schema must be one of the following: public"));
}

QString pgOperatorName(Filter::Op op)
{
    switch (op) {
    case Filter::Op::Like:
        return QStringLiteral("~~");
    case Filter::Op::Ilike:
        return QStringLiteral("~~*");
    default:
        return QStringLiteral("=");
    }
}

// Turns one filter into SQL over the column's defined name and appends each value to binds in the
// order of its ? placeholders. The column pointer is dereferenced directly, so the column must
// already have been checked, as parseRestQuery does. A negated filter is wrapped whole in NOT
// (...).
QString filterCondition(const TableDef &table, const Filter &filter, QList<SqlValue> &binds)
{
    const ColumnDef &column = *table.column(filter.column);
    const QString &name = column.name; // from the table definition, never from the request
    QString condition;
    switch (filter.op) {
    case Filter::Op::Eq:
    case Filter::Op::Neq:
    case Filter::Op::Gt:
    case Filter::Op::Gte:
    case Filter::Op::Lt:
    case Filter::Op::Lte: {
        // Indexed by the enum value, so Eq through Lte must be the first six operators, in this
        // order.
        static const char *const sqlOps[] = {"=", "<>", ">", ">=", "<", "<="};
        binds.append(sqlFromLiteral(column, filter.value));
        condition = name + QLatin1Char(' ') + QLatin1String(sqlOps[int(filter.op)])
            + QStringLiteral(" ?");
        break;
    }
    case Filter::Op::Like:
    case Filter::Op::Ilike: {
        // Pattern matching is offered only on text columns; other columns get a 404 in the form of
        // a missing-operator error.
        if (column.type != ColumnType::Text)
            throw RestError(404, QStringLiteral("42883"),
                QStringLiteral("operator does not exist: %1 %2 unknown")
                    .arg(postgresTypeName(column.type), pgOperatorName(filter.op)),
                QJsonValue::Null,
                QStringLiteral("No operator matches the given name and argument types. "
                               "You might need to add explicit type casts."));
        const QString pattern = postgrestLikePattern(filter.value);
        if (!isValidLikePattern(pattern))
            throw RestError(400, QStringLiteral("22025"),
                QStringLiteral("LIKE pattern must not end with escape character"));
        binds.append(pattern);
        condition
            = QStringLiteral("lyk_like(%1, ?, %2)")
                  .arg(name,
                      filter.op == Filter::Op::Ilike ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    }
    case Filter::Op::Is:
        // null and not_null apply to every column type; true, false and unknown apply only to
        // booleans, which compare with stored 1 or 0.
        if (filter.value == QLatin1String("null")) {
            condition = name + QStringLiteral(" IS NULL");
        } else if (filter.value == QLatin1String("not_null")) {
            condition = name + QStringLiteral(" IS NOT NULL");
        } else {
            if (column.type != ColumnType::Bool)
                throw RestError(400, QStringLiteral("42804"),
                    QStringLiteral("argument of IS %1 must be type boolean, not type %2")
                        .arg(filter.value.toUpper(), postgresTypeName(column.type)));
            if (filter.value == QLatin1String("unknown"))
                condition = name + QStringLiteral(" IS NULL");
            else
                condition = name
                    + (filter.value == QLatin1String("true") ? QStringLiteral(" IS 1")
                                                             : QStringLiteral(" IS 0"));
        }
        break;
    case Filter::Op::In: {
        // An empty list from in.() gives the false condition 0, so no row matches; with not. it
        // becomes NOT (0) and every row passes.
        if (filter.values.isEmpty()) {
            condition = QStringLiteral("0");
            break;
        }
        QStringList marks;
        for (const QString &value : filter.values) {
            binds.append(sqlFromLiteral(column, value));
            marks.append(QStringLiteral("?"));
        }
        condition
            = name + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        break;
    }
    }
    return filter.negated ? QStringLiteral("NOT (") + condition + QLatin1Char(')') : condition;
}

} // namespace

// bus may be null, in which case publish sends nothing; maxRows 0 leaves reads uncapped.
RestApi::RestApi(Database &db, ServerClock &clock, ChangeBus *bus, qint64 maxRows)
    : m_db(db)
    , m_clock(clock)
    , m_bus(bus)
    , m_maxRows(maxRows)
{
}

// Errors arise in a fixed order: unknown table, schema header, query syntax and columns, Range,
// then Accept. The Accept check runs for every method, so an unsupported Accept refuses writes
// too.
QHttpServerResponse RestApi::handle(
    const QHttpServerRequest &request, const QString &tableName, const Principal &who)
{
    try {
        const TableDef *table = findTable(tableName);
        if (!table)
            throw RestError(404, QStringLiteral("PGRST205"),
                QStringLiteral("Could not find the table 'public.%1' in the schema cache")
                    .arg(tableName));
        using Method = QHttpServerRequest::Method;
        const Method method = request.method();
        const bool read = method == Method::Get || method == Method::Head;
        checkSchemaHeader(request, read ? "accept-profile" : "content-profile");
        RestQuery query = parseRestQuery(queryParams(request), *table);
        // Only reads are windowed and capped; writes reach every matching row.
        if (read)
            applyReadWindow(query, headerValue(request, "range"), m_maxRows);
        const Preferences prefs = parsePreferences(headerValues(request, "prefer"));
        Call call{*table, query, prefs, who, wantsSingleObject(request)};
        switch (method) {
        case Method::Get:
            return select(call, false);
        case Method::Head:
            return select(call, true);
        case Method::Post:
            return insert(call, request.body());
        case Method::Patch:
            return update(call, request.body());
        case Method::Delete:
            return remove(call);
        default:
            throw RestError(405, QStringLiteral("PGRST117"),
                QStringLiteral("Unsupported HTTP method: %1")
                    .arg(QString::fromLatin1(QMetaEnum::fromType<Method>().valueToKey(int(method)))
                             .toUpper()));
        }
    } catch (const RestError &error) {
        return restErrorResponse(error);
    } catch (const DbError &error) {
        qCWarning(lcServer).noquote() << "Database failure:" << error.message;
        return restErrorResponse(RestError(500, QStringLiteral("XX000"), error.message));
    }
}

// A WHERE is always produced, because the read rule is added even when there are no filters.
// Conditions and their binds follow the order filters, read rule, write rule. The WHERE must be
// built before orderAndLimit so that the bind order matches the placeholder order.
QString RestApi::whereClause(const Call &call, bool forWrite, QList<SqlValue> &binds) const
{
    QStringList conditions;
    for (const Filter &filter : call.query.filters)
        conditions.append(filterCondition(call.table, filter, binds));
    conditions.append(readCondition(call.table, call.who, binds));
    if (forWrite)
        conditions.append(writeCondition(call.table, call.who, binds));
    return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

QString RestApi::orderAndLimit(const Call &call, QList<SqlValue> &binds) const
{
    QString sql;
    if (!call.query.order.isEmpty()) {
        QStringList terms;
        for (const OrderTerm &term : call.query.order) {
            const ColumnDef &column = *call.table.column(term.column);
            QString sql = column.name
                + (term.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
            // Said only where it changes the order: SQLite sorts nulls first when ascending and
            // last when descending, and an index serves an order only without the clause.
            if (!column.notNull && term.nullsFirst == term.descending)
                sql += term.nullsFirst ? QStringLiteral(" NULLS FIRST")
                                       : QStringLiteral(" NULLS LAST");
            terms.append(sql);
        }
        sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    // With an offset alone the limit is bound as -1, which SQLite reads as no limit.
    if (call.query.limit || call.query.offset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds.append(call.query.limit ? *call.query.limit : qint64(-1));
        binds.append(call.query.offset);
    }
    return sql;
}

QHttpServerResponse RestApi::select(const Call &call, bool headOnly)
{
    const QList<OutputColumn> columns = outputColumns(call.table, call.query.select);
    QStringList names;
    // The SQL selects table column names in output order, so statement column i feeds output
    // column i; aliases appear only as JSON keys.
    for (const OutputColumn &c : columns)
        names.append(call.table.columns[c.index].name);

    QList<SqlValue> binds;
    const QString where = whereClause(call, false, binds);
    const QString tail = orderAndLimit(call, binds);
    Statement statement = m_db.prepare(QStringLiteral("SELECT ") + names.join(QStringLiteral(", "))
        + QStringLiteral(" FROM ") + call.table.name + where + tail);
    statement.bindAll(binds);

    QByteArray body;
    // Sized like the largest answer so far, so that the body is not copied while it grows.
    body.reserve(qBound<qsizetype>(4096, m_largestBody, kMaxBodyReserve));
    body.append('[');
    qsizetype count = 0;
    while (statement.next()) {
        if (count++)
            body.append(',');
        for (qsizetype i = 0; i < columns.size(); ++i) {
            body.append(columns[i].prefix);
            appendColumnJson(
                body, call.table.columns[columns[i].index], statement, int(i), columns[i].asText);
        }
        body.append('}');
    }
    body.append(']');
    // The hint keeps an eighth spare: an 8000-byte body makes it 9000, clamped to between 4096 and
    // kMaxBodyReserve at the next reserve.
    m_largestBody = qMax(m_largestBody, body.size() + body.size() / 8);

    std::optional<qint64> total;
    // The count rebuilds the WHERE with its own binds, because the main binds also hold limit and
    // offset, which the count ignores.
    if (call.prefs.countExact) {
        QList<SqlValue> countBinds;
        const QString countWhere = whereClause(call, false, countBinds);
        Statement counter
            = m_db.prepare(QStringLiteral("SELECT count(*) FROM ") + call.table.name + countWhere);
        counter.bindAll(countBinds);
        total = counter.next() ? counter.integer(0) : 0;
        // Checked only when counting: an offset past the total gets 416, while an offset equal to
        // it yields no rows.
        if (call.query.offset > *total)
            throw RestError(416, QStringLiteral("PGRST103"),
                QStringLiteral("Requested range not satisfiable"),
                QStringLiteral("An offset of %1 was requested, but there are only %2 rows.")
                    .arg(call.query.offset)
                    .arg(*total));
    }

    if (call.singleObject) {
        if (count != 1)
            throw singleObjectError(count);
        body = body.mid(1, body.size() - 2);
    }
    // 206 when the total is known and exceeds the rows returned, e.g. 10 of 50; without a count
    // the status is always 200.
    const int status = total && count < *total ? 206 : 200;
    QHttpServerResponse response = jsonResponse(
        headOnly ? QByteArray() : body, status, call.singleObject ? kObjectType : kJsonType);
    response.addHeader("Content-Range", contentRange(call.query.offset, count, total));
    return response;
}

// Reads whole stored rows with the rowid first, so values sit one column later than their table
// index. With forWrite the write rule joins the WHERE, which leaves out rows that may be read but
// not written.
QList<RestApi::StoredRow> RestApi::fetchRows(const Call &call, bool forWrite)
{
    QStringList names;
    for (const ColumnDef &c : call.table.columns)
        names.append(c.name);
    QList<SqlValue> binds;
    const QString where = whereClause(call, forWrite, binds);
    const QString tail = orderAndLimit(call, binds);
    Statement statement
        = m_db.prepare(QStringLiteral("SELECT rowid, ") + names.join(QStringLiteral(", "))
            + QStringLiteral(" FROM ") + call.table.name + where + tail);
    statement.bindAll(binds);
    QList<StoredRow> rows;
    while (statement.next()) {
        StoredRow row;
        row.rowid = statement.integer(0);
        for (qsizetype i = 0; i < call.table.columns.size(); ++i)
            row.values.append(statement.value(int(i) + 1));
        rows.append(row);
    }
    return rows;
}

QHttpServerResponse RestApi::writeResponse(
    const Call &call, int status, const QByteArray &range, const QList<QList<SqlValue>> &rows)
{
    if (call.singleObject && rows.size() != 1)
        throw singleObjectError(rows.size());
    QHttpServerResponse response = emptyResponse(status);
    // A body now exists, so 204 becomes 200; rows are rendered through the request's select list.
    if (call.prefs.returnMode == Preferences::Return::Representation) {
        if (status == 204)
            status = 200;
        response = jsonResponse(renderRows(call.table, call.query.select, rows, call.singleObject),
            status, call.singleObject ? kObjectType : kJsonType);
    } else if (call.prefs.returnMode == Preferences::Return::HeadersOnly && !rows.isEmpty()
        && call.table.primaryKey.size() == 1) {
        // A Location is added only for a one-column primary key with at least one row written; it
        // points at the first row, e.g. /posts?id=eq.7, with the value percent-encoded.
        const int key = call.table.columnIndex(call.table.primaryKey.first());
        response.addHeader("Location",
            QStringLiteral("/%1?%2=eq.%3")
                .arg(call.table.name, call.table.primaryKey.first(),
                    QString::fromUtf8(QUrl::toPercentEncoding(valueText(rows.first()[key]))))
                .toUtf8());
    }
    response.addHeader("Content-Range", range);
    return response;
}

void RestApi::publish(const QList<RowChange> &changes)
{
    if (!m_bus)
        return;
    for (const RowChange &change : changes)
        Q_EMIT m_bus->committed(change);
}

// Stored rows are in table column order and are written through the same prefixes as select. With
// single no brackets are added, so the caller must pass exactly one row, as writeResponse checks.
QByteArray renderRows(const TableDef &table, const QList<SelectItem> &select,
    const QList<QList<SqlValue>> &rows, bool single)
{
    const QList<OutputColumn> columns = outputColumns(table, select);
    QByteArray body;
    if (!single)
        body.append('[');
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r)
            body.append(',');
        for (qsizetype i = 0; i < columns.size(); ++i) {
            body.append(columns[i].prefix);
            appendValueJson(body, table.columns[columns[i].index], rows[r][columns[i].index],
                columns[i].asText);
        }
        body.append('}');
    }
    if (!single)
        body.append(']');
    return body;
}

} // namespace lykoro::server
