/*
 * Parses the query string, Range and Prefer headers of a table request into RestQuery and
 * Preferences, checking every named column against the table definition. parseRestQuery sorts
 * parameters into reserved names and filters, and parses filters only after all other parameters.
 * applyReadWindow then narrows offset and limit for reads. Failures throw RestError with a parse
 * code and details.
 */
#include "rest_query.h"

#include "rest_error.h"
#include "table_schema.h"

#include <algorithm>
#include <utility>

namespace lykoro::server {

namespace {

// Splits at commas that are not inside double quotes or parentheses.
QStringList splitTopLevel(const QString &text)
{
    // Quotes are kept in the parts, and a backslash inside quotes keeps the next character as it
    // is. Example: a,b(c,d),"e,f" gives a, b(c,d) and "e,f".
    QStringList parts;
    QString current;
    bool quoted = false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            current.append(c);
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current.append(text[++i]);
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts.append(current);
    return parts;
}

// Trims, then strips one pair of outer double quotes; inner escapes are left as they are.
QString unquoteIdentifier(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return name;
}

void requireColumn(const TableDef &table, const QString &column)
{
    if (table.columnIndex(column) < 0)
        throw unknownColumn(table.name, column);
}

QList<SelectItem> parseSelect(const QString &text, const TableDef &table)
{
    QList<SelectItem> items;
    if (text.trimmed().isEmpty()) {
        items.append({QStringLiteral("*"), {}, false});
        return items;
    }
    for (QString part : splitTopLevel(text)) {
        // Blanks outside quotes carry no meaning in select lists.
        if (!part.contains(QLatin1Char('"')))
            part.remove(QLatin1Char(' '));
        if (part.isEmpty())
            throw parseError(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text),
                QStringLiteral("unexpected empty select item"));
        // Parentheses mean an embedded resource, which is refused with the name before '(' after
        // its last ':'; e.g. author:profiles(name) names profiles.
        if (part.contains(QLatin1Char('('))) {
            const QString relation
                = part.left(part.indexOf(QLatin1Char('('))).section(QLatin1Char(':'), -1);
            throw RestError(400, QStringLiteral("PGRST200"),
                QStringLiteral(
                    "Could not find a relationship between '%1' and '%2' in the schema cache")
                    .arg(table.name, relation));
        }
        SelectItem item;
        QString expression = part;
        // The cast is cut off before the alias is split, or the first ':' of '::' would be taken
        // as the alias separator. Example: n:name::text gives alias n, column name, castToText.
        const qsizetype cast = expression.indexOf(QStringLiteral("::"));
        if (cast >= 0) {
            const QString type = expression.mid(cast + 2).trimmed().toLower();
            expression = expression.left(cast);
            if (type != QLatin1String("text"))
                throw parseError(
                    QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text),
                    QStringLiteral("only casts to text are supported"));
            item.castToText = true;
        }
        const qsizetype colon = expression.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            item.alias = unquoteIdentifier(expression.left(colon));
            expression = expression.mid(colon + 1);
        }
        item.column = unquoteIdentifier(expression);
        if (item.column.contains(QStringLiteral("->")))
            throw parseError(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text),
                QStringLiteral("JSON paths are not supported"));
        if (item.column != QLatin1String("*"))
            requireColumn(table, item.column);
        else if (item.castToText || !item.alias.isEmpty())
            throw parseError(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(text),
                QStringLiteral("'*' takes no alias or cast"));
        items.append(item);
    }
    return items;
}

// The elements of "(a,b,"c,d")": double quotes group, backslash escapes inside quotes.
std::optional<QStringList> parseList(const QString &text)
{
    // Example: (a, "b,c") gives a and b,c; () gives an empty list.
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        return std::nullopt;
    const QString inner = text.mid(1, text.size() - 2);
    QStringList values;
    if (inner.isEmpty())
        return values;
    QString current;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < inner.size())
                current.append(inner[++i]);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current.append(c);
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            // Unquoted elements are trimmed, while an element that held a quote keeps its text
            // exactly.
            values.append(wasQuoted ? current : current.trimmed());
            current.clear();
            wasQuoted = false;
        } else {
            current.append(c);
        }
    }
    // An unterminated quote makes the whole list invalid.
    if (quoted)
        return std::nullopt;
    values.append(wasQuoted ? current : current.trimmed());
    return values;
}

Filter parseFilter(const QString &column, const QString &text)
{
    const auto failure = [&] {
        return parseError(
            QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(text),
            QStringLiteral("unexpected \"%1\" expecting \"not\" or operator (eq, neq, gt, "
                           "gte, lt, lte, like, ilike, is, in)")
                .arg(text.left(1)));
    };
    Filter filter;
    filter.column = unquoteIdentifier(column);
    QString rest = text;
    if (rest.startsWith(QLatin1String("not."))) {
        filter.negated = true;
        rest = rest.mid(4);
    }
    // The operator ends at the first dot, so the value may hold dots: not.eq.3.5 gives a negated
    // Eq with value 3.5.
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot < 0)
        throw failure();
    const QString op = rest.left(dot);
    const QString value = rest.mid(dot + 1);
    static const QList<std::pair<QString, Filter::Op>> ops{{QStringLiteral("eq"), Filter::Op::Eq},
        {QStringLiteral("neq"), Filter::Op::Neq}, {QStringLiteral("gt"), Filter::Op::Gt},
        {QStringLiteral("gte"), Filter::Op::Gte}, {QStringLiteral("lt"), Filter::Op::Lt},
        {QStringLiteral("lte"), Filter::Op::Lte}, {QStringLiteral("like"), Filter::Op::Like},
        {QStringLiteral("ilike"), Filter::Op::Ilike}, {QStringLiteral("is"), Filter::Op::Is},
        {QStringLiteral("in"), Filter::Op::In}};
    bool known = false;
    for (const auto &[name, kind] : ops) {
        if (name == op) {
            filter.op = kind;
            known = true;
        }
    }
    if (!known)
        throw failure();
    if (filter.op == Filter::Op::Is) {
        static const QStringList allowed{QStringLiteral("null"), QStringLiteral("true"),
            QStringLiteral("false"), QStringLiteral("unknown"), QStringLiteral("not_null")};
        // is values are lowercased, so IS.NULL and is.null match alike.
        filter.value = value.toLower();
        if (!allowed.contains(filter.value))
            throw failure();
    } else if (filter.op == Filter::Op::In) {
        const auto values = parseList(value);
        if (!values)
            throw failure();
        filter.values = *values;
    } else {
        filter.value = value;
    }
    return filter;
}

// Each term is column, optionally followed by asc or desc, optionally followed by nullsfirst or
// nullslast, separated by dots. Direction must come before the nulls option, and a second
// direction or nulls option is refused.
QList<OrderTerm> parseOrder(const QString &text, const TableDef &table)
{
    QList<OrderTerm> terms;
    for (const QString &part : splitTopLevel(text)) {
        const QStringList pieces = part.trimmed().split(QLatin1Char('.'));
        OrderTerm term;
        term.column = unquoteIdentifier(pieces.first());
        bool directionSeen = false, nullsSeen = false, nullsFirst = false;
        bool valid = !term.column.isEmpty() && pieces.size() <= 3;
        for (qsizetype i = 1; valid && i < pieces.size(); ++i) {
            const QString &m = pieces[i];
            if (!directionSeen && !nullsSeen
                && (m == QLatin1String("asc") || m == QLatin1String("desc"))) {
                term.descending = m == QLatin1String("desc");
                directionSeen = true;
            } else if (!nullsSeen
                && (m == QLatin1String("nullsfirst") || m == QLatin1String("nullslast"))) {
                nullsFirst = m == QLatin1String("nullsfirst");
                nullsSeen = true;
            } else {
                valid = false;
            }
        }
        if (!valid)
            throw parseError(
                QStringLiteral("\"failed to parse order (%1)\" (line 1, column 1)").arg(text),
                QStringLiteral("unexpected \"%1\" expecting \"asc\", \"desc\", \"nullsfirst\" "
                               "or \"nullslast\"")
                    .arg(part));
        // Without an explicit option, nulls go last when ascending and first when descending,
        // which orderAndLimit spells out for nullable columns.
        term.nullsFirst = nullsSeen ? nullsFirst : term.descending;
        requireColumn(table, term.column);
        terms.append(term);
    }
    return terms;
}

qint64 parseCount(const QString &name, const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        throw parseError(QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(name, text),
            QStringLiteral("expecting a non-negative integer"));
    return value;
}

// "first-last" or "first-" (digits only); nothing for any other text.
std::optional<std::pair<qint64, std::optional<qint64>>> parseItemRange(const QByteArray &text)
{
    // The dash must follow at least one digit, so -5 is refused.
    const qsizetype dash = text.indexOf('-');
    if (dash <= 0)
        return std::nullopt;
    const auto number = [](QByteArrayView digits) -> std::optional<qint64> {
        // At most 18 digits, so the value always fits in qint64.
        if (digits.isEmpty() || digits.size() > 18)
            return std::nullopt;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
        return QByteArray(digits.data(), digits.size()).toLongLong();
    };
    const std::optional<qint64> first = number(QByteArrayView(text).first(dash));
    if (!first)
        return std::nullopt;
    const QByteArrayView rest = QByteArrayView(text).sliced(dash + 1);
    if (rest.isEmpty())
        return std::make_pair(*first, std::optional<qint64>());
    const std::optional<qint64> last = number(rest);
    if (!last)
        return std::nullopt;
    return std::make_pair(*first, last);
}

} // namespace

// Intersects the limit and offset with the Range header and the row cap. Example: offset 5, limit
// 10 gives rows 5 to 14; Range 0-7 narrows this to 5 to 7, so limit 3. With maxRows 100 the cap
// 104 changes nothing. A Range that cannot be parsed is ignored.
void applyReadWindow(RestQuery &query, const QByteArray &rangeHeader, qint64 maxRows)
{
    qint64 first = query.offset;
    std::optional<qint64> last;
    if (query.limit)
        last = first + *query.limit - 1;
    if (const auto range = parseItemRange(rangeHeader.trimmed())) {
        if (range->second && *range->second < range->first)
            throw RestError(416, QStringLiteral("PGRST103"),
                QStringLiteral("Requested range not satisfiable"),
                QStringLiteral("The lower boundary must be lower than or equal to the upper "
                               "boundary in the Range header."));
        first = std::max(first, range->first);
        if (range->second)
            last = last ? std::min(*last, *range->second) : *range->second;
    }
    if (maxRows > 0) {
        const qint64 capped = first + maxRows - 1;
        last = last ? std::min(*last, capped) : capped;
    }
    query.offset = first;
    // A window whose end falls before its start gives limit 0, not a negative limit.
    if (last)
        query.limit = std::max<qint64>(0, *last - first + 1);
}

// A repeated select, order, limit or offset replaces the earlier one. Any name that is not
// reserved is taken as a filter on that column, and and/or logic trees are refused.
RestQuery parseRestQuery(const QList<QueryParam> &params, const TableDef &table)
{
    RestQuery query;
    bool selectSeen = false;
    QList<QueryParam> filterParams;
    for (const QueryParam &param : params) {
        if (param.name == QLatin1String("select")) {
            query.select = parseSelect(param.value, table);
            selectSeen = true;
        } else if (param.name == QLatin1String("order")) {
            query.order = parseOrder(param.value, table);
        } else if (param.name == QLatin1String("limit")) {
            query.limit = parseCount(param.name, param.value);
        } else if (param.name == QLatin1String("offset")) {
            query.offset = parseCount(param.name, param.value);
        } else if (param.name == QLatin1String("on_conflict")) {
            for (const QString &c : param.value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                query.onConflict.append(unquoteIdentifier(c));
        } else if (param.name == QLatin1String("columns")) {
            QStringList columns;
            for (const QString &c : splitTopLevel(param.value)) {
                const QString name = unquoteIdentifier(c);
                if (table.columnIndex(name) < 0)
                    throw unknownPayloadColumn(table.name, name);
                columns.append(name);
            }
            query.columns = columns;
        } else if (param.name == QLatin1String("apikey")) {
            // consumed by the gateway check
        } else if (param.name == QLatin1String("and") || param.name == QLatin1String("or")) {
            throw parseError(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(param.value),
                QStringLiteral("logic trees are not supported"));
        } else {
            filterParams.append(param);
        }
    }
    if (!selectSeen)
        query.select.append({QStringLiteral("*"), {}, false});
    // Syntax first, then columns, as the query is parsed before it reaches the database.
    for (const QueryParam &param : filterParams)
        query.filters.append(parseFilter(param.name, param.value));
    for (const Filter &filter : query.filters)
        requireColumn(table, filter.column);
    for (const QString &column : query.onConflict)
        requireColumn(table, column);
    return query;
}

// Items may come in several headers or comma lists, with later items overriding earlier ones;
// unknown items are ignored.
Preferences parsePreferences(const QList<QByteArray> &headers)
{
    Preferences prefs;
    for (const QByteArray &header : headers) {
        for (const QByteArray &raw : header.split(',')) {
            const QByteArray item = raw.trimmed();
            if (item == "return=minimal")
                prefs.returnMode = Preferences::Return::Minimal;
            else if (item == "return=representation")
                prefs.returnMode = Preferences::Return::Representation;
            else if (item == "return=headers-only")
                prefs.returnMode = Preferences::Return::HeadersOnly;
            else if (item == "resolution=merge-duplicates")
                prefs.resolution = Preferences::Resolution::MergeDuplicates;
            else if (item == "resolution=ignore-duplicates")
                prefs.resolution = Preferences::Resolution::IgnoreDuplicates;
            else if (item == "count=exact")
                prefs.countExact = true;
            else if (item == "missing=default")
                prefs.missingDefault = true;
        }
    }
    return prefs;
}

} // namespace lykoro::server
