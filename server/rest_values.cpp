/*
 * Converts column values between three forms: JSON payload values, filter-literal text, and the
 * SqlValue variant bound to and read from SQLite. Incoming values go through sqlFromJson or
 * sqlFromLiteral. Both dispatch on the column type and share the parsers in the anonymous
 * namespace, which throw RestError with PostgreSQL's error codes. Outgoing values take one of two
 * paths: jsonFromSql for rows already held as SqlValue lists, or appendColumnJson, which writes
 * straight from a statement's current row into a response buffer. Booleans are held as 0/1
 * integers and text arrays as compact JSON array text, so every reader and writer here must agree
 * on those encodings.
 */
#include "rest_values.h"

#include "http_util.h"
#include "rest_error.h"
#include "server_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace lykoro::server {

namespace {

// Renders any JSON value as the text PostgreSQL would cast from. Strings stay unquoted, numbers
// take their shortest round-trip form, containers become compact JSON, and null or undefined
// become the word null. For example, the double 3.0 gives "3" and 1.5 gives "1.5".
QString jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

// Builds the 22P02 error shared by the float, boolean and text parsers; the type name goes
// verbatim into the message.
RestError invalidSyntax(const char *type, const QString &text)
{
    return RestError(400, QStringLiteral("22P02"),
        QStringLiteral("invalid input syntax for type %1: \"%2\"")
            .arg(QString::fromLatin1(type), text));
}

SqlValue floatFromText(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        throw invalidSyntax("double precision", text);
    return d;
}

SqlValue boolFromText(const QString &text)
{
    // The input is trimmed and lower-cased before it is looked up, so " TRUE " becomes 1 and "Off"
    // becomes 0. The result is an integer because booleans are stored as INTEGER 0/1.
    const QString t = text.trimmed().toLower();
    static const QStringList yes{QStringLiteral("t"), QStringLiteral("true"), QStringLiteral("y"),
        QStringLiteral("yes"), QStringLiteral("on"), QStringLiteral("1")};
    static const QStringList no{QStringLiteral("f"), QStringLiteral("false"), QStringLiteral("n"),
        QStringLiteral("no"), QStringLiteral("off"), QStringLiteral("0")};
    if (yes.contains(t))
        return qint64(1);
    if (no.contains(t))
        return qint64(0);
    throw invalidSyntax("boolean", text);
}

SqlValue timestampFromText(const QString &text)
{
    // parseTimestamp yields microseconds or nothing. The stored value is reformatted by
    // formatRowTimestamp, so every stored timestamp has the same text shape however the client
    // wrote it. Failure reports 22007 rather than 22P02.
    const auto micros = parseTimestamp(text);
    if (!micros)
        throw RestError(400, QStringLiteral("22007"),
            QStringLiteral("invalid input syntax for type timestamp with time zone: \"%1\"")
                .arg(text));
    return formatRowTimestamp(*micros);
}

RestError malformedArray(const QString &text)
{
    return RestError(400, QStringLiteral("22P02"),
        QStringLiteral("malformed array literal: \"%1\"").arg(text),
        QStringLiteral("Array value must start with \"{\" or dimension information."));
}

QString arrayJson(const QJsonArray &array, const QString &original)
{
    // Copies the array element by element, keeping nulls and turning each scalar into its jsonText
    // form, so [1,true,"x"] is stored as ["1","true","x"]. A nested array or object makes the
    // whole value malformed, reported with the client's original JSON text.
    QJsonArray clean;
    for (const QJsonValue &element : array) {
        if (element.isNull())
            clean.append(QJsonValue::Null);
        else if (element.isArray() || element.isObject())
            throw malformedArray(original);
        else
            clean.append(jsonText(element));
    }
    return QString::fromUtf8(QJsonDocument(clean).toJson(QJsonDocument::Compact));
}

// "{a,b,"c d",NULL}" -> ["a","b","c d",null]
QString arrayFromLiteral(const QString &text)
{
    const QString t = text.trimmed();
    // Only the outer braces are checked here; the loop below rejects any further unquoted brace,
    // so a nested literal such as "{{a}}" is refused.
    if (!t.startsWith(QLatin1Char('{')) || !t.endsWith(QLatin1Char('}')))
        throw malformedArray(text);
    QJsonArray out;
    const QString inner = t.mid(1, t.size() - 2);
    // "{}" and "{ }" give an empty array directly, because the item parser would otherwise produce
    // one empty-string item.
    if (inner.trimmed().isEmpty())
        return QStringLiteral("[]");
    QString current;
    bool quoted = false, wasQuoted = false;
    // Closes the item collected so far. An unquoted item is trimmed, and the bare word null in any
    // letter case becomes JSON null. A quoted item keeps its spaces, so "NULL" in quotes stays a
    // string. wasQuoted is reset so it covers only one item.
    auto finish = [&] {
        const QString item = wasQuoted ? current : current.trimmed();
        if (!wasQuoted && item.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            out.append(QJsonValue::Null);
        else
            out.append(item);
        current.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        // A backslash takes the next character literally, even a quote or comma. A lone backslash
        // at the very end falls through to the last branch and is kept as itself.
        if (c == QLatin1Char('\\') && i + 1 < inner.size())
            current.append(inner[++i]);
        else if (c == QLatin1Char('"')) {
            // Quotes toggle the state and are not added to the item. wasQuoted marks the whole
            // item even when the quotes enclose only part of it: {a"b c"} gives the untrimmed item
            // "ab c".
            quoted = !quoted;
            wasQuoted = true;
        } else if (c == QLatin1Char(',') && !quoted)
            finish();
        else if ((c == QLatin1Char('{') || c == QLatin1Char('}')) && !quoted)
            throw malformedArray(text);
        else
            current.append(c);
    }
    // An open quote at the end means the literal stopped inside a string.
    if (quoted)
        throw malformedArray(text);
    // The last item has no trailing comma, so it is closed here; "{a,}" therefore ends with an
    // empty-string item.
    finish();
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

} // namespace

SqlValue sqlFromJson(const ColumnDef &column, const QJsonValue &value)
{
    // JSON null and an absent key (undefined) both become SQL NULL before the column type is
    // consulted, so no type check applies to them.
    if (value.isNull() || value.isUndefined())
        return std::monostate{};
    switch (column.type) {
    case ColumnType::Text:
        // Text columns accept any JSON value and store its jsonText form, so 42 is stored as "42".
        return jsonText(value);
    case ColumnType::Float:
        // A JSON number is taken directly. Anything else goes through the text parser, so the
        // string "3.5" is accepted and true fails as "true".
        if (value.isDouble()) {
            if (!std::isfinite(value.toDouble()))
                throw invalidSyntax("double precision", jsonText(value));
            return value.toDouble();
        }
        return floatFromText(jsonText(value));
    case ColumnType::Bool:
        // JSON booleans map to 1/0 directly. Strings and numbers go through boolFromText, so "yes"
        // and 1 are accepted while 2 is refused. Arrays and objects are refused before any
        // parsing.
        if (value.isBool())
            return qint64(value.toBool() ? 1 : 0);
        if (value.isArray() || value.isObject())
            throw invalidSyntax("boolean", jsonText(value));
        return boolFromText(jsonText(value));
    case ColumnType::Timestamp:
        // Only a JSON string can carry a timestamp; any other kind is refused, quoting its JSON
        // text.
        if (!value.isString())
            throw RestError(400, QStringLiteral("22007"),
                QStringLiteral("invalid input syntax for type timestamp with time zone: \"%1\"")
                    .arg(jsonText(value)));
        return timestampFromText(value.toString());
    case ColumnType::TextArray:
        // A text[] column needs a JSON array, not the {...} literal form. The JSON text is passed
        // along so that errors quote what the client sent.
        if (!value.isArray())
            throw malformedArray(jsonText(value));
        return arrayJson(value.toArray(), jsonText(value));
    }
    return std::monostate{};
}

SqlValue sqlFromLiteral(const ColumnDef &column, const QString &literal)
{
    // Unlike sqlFromJson, a literal never becomes NULL here. Text columns take it verbatim,
    // without trimming. Text arrays use the {...} literal form, and the other types share the
    // parsers used for JSON strings.
    switch (column.type) {
    case ColumnType::Text:
        return literal;
    case ColumnType::Float:
        return floatFromText(literal);
    case ColumnType::Bool:
        return boolFromText(literal);
    case ColumnType::Timestamp:
        return timestampFromText(literal);
    case ColumnType::TextArray:
        return arrayFromLiteral(literal);
    }
    return literal;
}

QJsonValue jsonFromSql(const ColumnDef &column, const SqlValue &value)
{
    // A stored NULL is JSON null whatever the column type.
    if (std::holds_alternative<std::monostate>(value))
        return QJsonValue::Null;
    switch (column.type) {
    case ColumnType::Bool:
        // Booleans are stored as 0/1 integers, and any nonzero integer reads as true. Any other
        // alternative falls through to valueText below.
        if (const auto *i = std::get_if<qint64>(&value))
            return *i != 0;
        break;
    case ColumnType::Float:
        // An integer alternative is widened to double, so a float column answers with a JSON
        // number either way.
        if (const auto *d = std::get_if<double>(&value))
            return *d;
        if (const auto *i = std::get_if<qint64>(&value))
            return double(*i);
        break;
    case ColumnType::TextArray:
        // The stored compact JSON text is parsed back; text that is not a JSON array yields an
        // empty array.
        if (const auto *s = std::get_if<QString>(&value))
            return QJsonDocument::fromJson(s->toUtf8()).array();
        break;
    default:
        break;
    }
    // Text, timestamps and any alternative the switch did not claim are answered with their
    // valueText form.
    return valueText(value);
}

void appendColumnJson(
    QByteArray &out, const ColumnDef &column, const Statement &statement, int index, bool asText)
{
    // A NULL stays a bare JSON null even when asText asks for text, as a ::text cast of NULL is
    // still NULL.
    if (statement.isNull(index)) {
        out.append("null");
        return;
    }
    switch (column.type) {
    case ColumnType::Text:
    case ColumnType::Timestamp:
        appendJsonString(out, statement.textView(index));
        return;
    case ColumnType::Bool: {
        const bool b = statement.integer(index) != 0;
        // With asText the boolean is written as a JSON string, "true" or "false".
        out.append(asText ? (b ? "\"true\"" : "\"false\"") : (b ? "true" : "false"));
        return;
    }
    case ColumnType::Float: {
        // Uses the shortest round-trip form, so 2.0 is written as 2 and 0.1 as 0.1; with asText
        // the same digits are quoted.
        const QByteArray number
            = QByteArray::number(statement.real(index), 'g', QLocale::FloatingPointShortest);
        if (asText)
            appendJsonString(out, QByteArrayView(number));
        else
            out.append(number);
        return;
    }
    case ColumnType::TextArray: {
        const QByteArrayView json = statement.textView(index);
        if (asText) {
            // PostgreSQL's text form of an array: {a,b,"c d"}
            const QJsonArray array = QJsonDocument::fromJson(json.toByteArray()).array();
            QStringList items;
            for (const QJsonValue &v : array) {
                if (v.isNull()) {
                    items.append(QStringLiteral("NULL"));
                    continue;
                }
                QString s = v.toString();
                // An element is quoted when it is empty, contains whitespace, a comma, a brace, a
                // quote or a backslash, or spells null in any case, so it cannot be misread when
                // parsed back. For example, ["a","c d",null,""] becomes {a,"c d",NULL,""}.
                const bool needsQuotes = s.isEmpty()
                    || s.contains(QRegularExpression(QStringLiteral("[\\s,{}\"\\\\]")))
                    || s.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
                // Backslashes are escaped before quotes, so the backslashes added in front of
                // quotes are not doubled again.
                s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                    .replace(QLatin1Char('"'), QStringLiteral("\\\""));
                items.append(needsQuotes ? QLatin1Char('"') + s + QLatin1Char('"') : s);
            }
            const QString literal
                = QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}');
            appendJsonString(out, QStringView(literal));
        } else {
            // Without asText, the stored compact JSON array is already the JSON answer and is
            // copied unchanged.
            out.append(json);
        }
        return;
    }
    }
}

QJsonObject rowToJson(const TableDef &table, const QList<SqlValue> &row)
{
    QJsonObject object;
    // Columns and values are paired by position and the loop stops at the shorter list, so a short
    // row leaves its trailing columns out of the object.
    for (qsizetype i = 0; i < table.columns.size() && i < row.size(); ++i)
        object.insert(table.columns[i].name, jsonFromSql(table.columns[i], row[i]));
    return object;
}

QString valueText(const SqlValue &value)
{
    // NULL gives the word null, integers give plain digits and doubles their shortest form. Any
    // other alternative is read as a QString.
    if (std::holds_alternative<std::monostate>(value))
        return QStringLiteral("null");
    if (const auto *i = std::get_if<qint64>(&value))
        return QString::number(*i);
    if (const auto *d = std::get_if<double>(&value))
        return QString::number(*d, 'g', QLocale::FloatingPointShortest);
    return std::get<QString>(value);
}

QString describeRow(const TableDef &table, const QList<SqlValue> &row)
{
    QStringList parts;
    for (qsizetype i = 0; i < table.columns.size() && i < row.size(); ++i) {
        // Booleans show as t or f, as PostgreSQL prints them in row details. Every other value,
        // NULL included, uses valueText, giving for example (abc, t, null).
        if (table.columns[i].type == ColumnType::Bool && std::holds_alternative<qint64>(row[i]))
            parts.append(std::get<qint64>(row[i]) ? QStringLiteral("t") : QStringLiteral("f"));
        else
            parts.append(valueText(row[i]));
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace lykoro::server
