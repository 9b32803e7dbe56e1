/*
 * Parses realtime subscription filters of the form column=op.value and tests rows against them.
 * parseChangeFilter() splits the text into a column, one of seven operators, and either one value
 * or, for in, a parenthesised list. filterValuesFit() then checks that each value can be read as
 * the column's kind, and evaluateFilter() compares a row's value under that kind. compare() reads
 * both sides as bool, number, timestamp or text and returns an order, or nothing when either side
 * cannot be read. evaluateFilter turns a missing column into Unknown and a null or unreadable
 * value into NoMatch.
 */
#include "realtime_filter.h"

#include <QDateTime>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

namespace lykoro::server {

namespace {

// parseInList refuses longer lists, which bounds the comparisons an in filter makes per row.
constexpr int kMaxInValues = 100;

std::optional<ChangeFilter::Op> opFromName(const QString &name)
{
    using Op = ChangeFilter::Op;
    if (name == QLatin1String("eq"))
        return Op::Eq;
    if (name == QLatin1String("neq"))
        return Op::Neq;
    if (name == QLatin1String("lt"))
        return Op::Lt;
    if (name == QLatin1String("lte"))
        return Op::Lte;
    if (name == QLatin1String("gt"))
        return Op::Gt;
    if (name == QLatin1String("gte"))
        return Op::Gte;
    if (name == QLatin1String("in"))
        return Op::In;
    return std::nullopt;
}

// "(a,b,\"c,d\")" -> a, b, c,d. Quoted members may hold commas and parentheses and use \" and \\.
std::optional<QStringList> parseInList(const QString &text)
{
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')) || text.size() < 2)
        return std::nullopt;
    // The loop appends before it checks for the end, so "()" yields one empty value; e.g. "(1, 2)"
    // gives "1" and "2" after trimming.
    const QString inner = text.mid(1, text.size() - 2);
    QStringList values;
    qsizetype i = 0;
    for (;;) {
        QString value;
        if (i < inner.size() && inner.at(i) == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < inner.size()) {
                const QChar c = inner.at(i);
                if (c == QLatin1Char('\\') && i + 1 < inner.size()) {
                    value += inner.at(i + 1);
                    i += 2;
                    continue;
                }
                if (c == QLatin1Char('"')) {
                    closed = true;
                    ++i;
                    break;
                }
                value += c;
                ++i;
            }
            if (!closed)
                return std::nullopt;
        } else {
            // Unquoted members end at a comma and may not hold parentheses or quotes; surrounding
            // spaces are trimmed, while quoted members keep theirs.
            while (i < inner.size() && inner.at(i) != QLatin1Char(',')) {
                if (inner.at(i) == QLatin1Char('(') || inner.at(i) == QLatin1Char(')')
                    || inner.at(i) == QLatin1Char('"'))
                    return std::nullopt;
                value += inner.at(i);
                ++i;
            }
            value = value.trimmed();
        }
        values.append(value);
        if (i >= inner.size())
            break;
        // Text after a closing quote must be a comma or the end, so a list of a quoted a followed
        // directly by b is rejected here.
        if (inner.at(i) != QLatin1Char(','))
            return std::nullopt;
        ++i;
    }
    if (values.size() > kMaxInValues)
        return std::nullopt;
    return values;
}

// Accepts these true/false spellings in any case, with surrounding spaces; any other text is
// unreadable rather than false.
std::optional<bool> readBool(const QString &text)
{
    const QString v = text.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("t") || v == QLatin1String("1")
        || v == QLatin1String("yes") || v == QLatin1String("y") || v == QLatin1String("on"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("f") || v == QLatin1String("0")
        || v == QLatin1String("no") || v == QLatin1String("n") || v == QLatin1String("off"))
        return false;
    return std::nullopt;
}

std::optional<double> readNumber(const QString &text)
{
    bool ok = false;
    // Empty or non-numeric text fails, and forms such as 1e3 are accepted.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QDateTime> readTimestamp(const QString &text)
{
    QString v = text.trimmed();
    // PostgreSQL also writes a space between date and time and a two-digit offset ("+00").
    if (v.size() > 10 && v.at(10) == QLatin1Char(' '))
        v[10] = QLatin1Char('T');
    static const QRegularExpression shortOffset(QStringLiteral("([+-]\\d\\d)$"));
    if (shortOffset.match(v).hasMatch() && v.size() > 19)
        v += QLatin1String(":00");
    QDateTime time = QDateTime::fromString(v, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // Qt reports LocalTime for a string without an offset; setting UTC keeps the same wall time
    // and reads it as UTC, without converting it.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeZone(QTimeZone::utc()); // a time without offset counts as UTC
    return time;
}

// -1, 0, 1 for a < b, a == b, a > b; nothing when either side cannot be read as the kind.
std::optional<int> compare(
    const QJsonValue &column, const QString &filterValue, FilterValueKind kind)
{
    // Written generically so one lambda orders ints, doubles and qint64 milliseconds alike.
    const auto order = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    switch (kind) {
    case FilterValueKind::Bool: {
        // A JSON boolean is taken as it is, and a string is read with the same spellings as filter
        // values; numbers and other types cannot be compared as bool.
        std::optional<bool> a = column.isBool()
            ? std::optional<bool>(column.toBool())
            : (column.isString() ? readBool(column.toString()) : std::nullopt);
        std::optional<bool> b = readBool(filterValue);
        if (!a || !b)
            return std::nullopt;
        return order(int(*a), int(*b));
    }
    case FilterValueKind::Number: {
        double a = 0;
        if (column.isDouble()) {
            a = column.toDouble();
        } else if (const std::optional<double> read
            = column.isString() ? readNumber(column.toString()) : std::nullopt) {
            a = *read;
        } else {
            return std::nullopt;
        }
        const std::optional<double> b = readNumber(filterValue);
        if (!b)
            return std::nullopt;
        return order(a, *b);
    }
    case FilterValueKind::Timestamp: {
        // Timestamps must arrive as strings. They are compared by milliseconds since the epoch, so
        // offsets count: 10:00+02:00 equals 08:00 UTC.
        if (!column.isString())
            return std::nullopt;
        std::optional<QDateTime> a = readTimestamp(column.toString());
        std::optional<QDateTime> b = readTimestamp(filterValue);
        if (!a || !b)
            return std::nullopt;
        return order(a->toMSecsSinceEpoch(), b->toMSecsSinceEpoch());
    }
    case FilterValueKind::Text:
        if (!column.isString())
            return std::nullopt;
        // Text compares UTF-16 code units case-sensitively, and the sign of compare() is folded to
        // -1, 0 or 1.
        return order(column.toString().compare(filterValue), 0);
    case FilterValueKind::Unsupported:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<ChangeFilter> parseChangeFilter(const QString &text, QString *error)
{
    const auto fail = [error](const QString &reason) -> std::optional<ChangeFilter> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // eq <= 0 rejects both a missing '=' (-1) and an empty column name (0). Only the first '='
    // splits the text, so the value may contain more of them.
    if (eq <= 0)
        return fail(QStringLiteral("filter must look like column=op.value"));
    ChangeFilter filter;
    filter.column = text.left(eq);
    static const QRegularExpression columnName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!columnName.match(filter.column).hasMatch())
        return fail(QStringLiteral("invalid column name in filter"));
    const QString condition = text.mid(eq + 1);
    // Likewise, the first dot ends the operator, so values such as 1.5 keep their dots.
    const qsizetype dot = condition.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return fail(QStringLiteral("filter must look like column=op.value"));
    const std::optional<ChangeFilter::Op> op = opFromName(condition.left(dot));
    if (!op)
        return fail(QStringLiteral("unsupported filter operator: ") + condition.left(dot));
    filter.op = *op;
    const QString value = condition.mid(dot + 1);
    if (filter.op == ChangeFilter::Op::In) {
        std::optional<QStringList> values = parseInList(value);
        if (!values)
            return fail(QStringLiteral("invalid list in filter: ") + value);
        filter.values = *values;
    } else {
        // Other operators take the rest as one value without trimming. The bool, number and
        // timestamp readers trim later, but text comparison does not.
        filter.values = QStringList{value};
    }
    return filter;
}

// Lets a caller refuse a filter whose values can never be read as the column's kind, since at
// evaluation such values only ever give NoMatch. Text accepts anything, and Unsupported accepts
// nothing.
bool filterValuesFit(const ChangeFilter &filter, FilterValueKind kind, QString *error)
{
    for (const QString &value : filter.values) {
        bool fits = true;
        switch (kind) {
        case FilterValueKind::Bool:
            fits = readBool(value).has_value();
            break;
        case FilterValueKind::Number:
            fits = readNumber(value).has_value();
            break;
        case FilterValueKind::Timestamp:
            fits = readTimestamp(value).has_value();
            break;
        case FilterValueKind::Text:
            fits = true;
            break;
        case FilterValueKind::Unsupported:
            fits = false;
            break;
        }
        if (!fits) {
            if (error)
                *error
                    = QStringLiteral("invalid value for column %1: %2").arg(filter.column, value);
            return false;
        }
    }
    return true;
}

FilterResult evaluateFilter(
    const ChangeFilter &filter, FilterValueKind kind, const QJsonObject &row)
{
    const auto it = row.constFind(filter.column);
    // A missing column means the record was partial, so the answer is Unknown. A JSON null never
    // matches any operator, neq included.
    if (it == row.constEnd())
        return FilterResult::Unknown;
    const QJsonValue column = it.value();
    if (column.isNull() || column.isUndefined())
        return FilterResult::NoMatch;

    using Op = ChangeFilter::Op;
    // in matches when any listed value compares equal; unreadable members are skipped rather than
    // failing the whole list.
    if (filter.op == Op::In) {
        for (const QString &value : filter.values) {
            const std::optional<int> order = compare(column, value, kind);
            if (order && *order == 0)
                return FilterResult::Match;
        }
        return FilterResult::NoMatch;
    }
    const std::optional<int> order = compare(column, filter.values.value(0), kind);
    // An unreadable side makes even neq fail, so e.g. a text value in a number column matches no
    // operator.
    if (!order)
        return FilterResult::NoMatch;
    bool matches = false;
    switch (filter.op) {
    case Op::Eq:
        matches = *order == 0;
        break;
    case Op::Neq:
        matches = *order != 0;
        break;
    case Op::Lt:
        matches = *order < 0;
        break;
    case Op::Lte:
        matches = *order <= 0;
        break;
    case Op::Gt:
        matches = *order > 0;
        break;
    case Op::Gte:
        matches = *order >= 0;
        break;
    // In was answered above; this case only completes the switch.
    case Op::In:
        break;
    }
    return matches ? FilterResult::Match : FilterResult::NoMatch;
}

} // namespace lykoro::server
