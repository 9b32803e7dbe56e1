/*
 * Builds table requests under /rest/v1 as plain values and sends them through the client's send
 * coroutine. Each builder step copies the query and adds to its column list, filters, order keys,
 * limit or offset. queryString turns that state into the encoded query string only when a request
 * is made. The public finishing operations hand a copy of the query to static coroutines: runGet
 * for reads and runWrite for writes, with runMaybeSingle and runUpsertSingle checking the row
 * count on top. A lost client, an unreadable answer or a wrong row count is thrown as Error.
 */
#include "rest_query.h"

#include "error.h"
#include "supabase_client.h"

#include <QJsonDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace lykoro {

namespace {

// Percent-encodes everything outside the unreserved set, so ',', '(', '+', '*' and blanks in a
// value all reach the server escaped; e.g. "eq.a+b" becomes "eq.a%2Bb".
QString encode(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A filter value in the form the server parses: text as it is, numbers in full, booleans as words.
QString literal(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers within the bound print with no fraction or exponent, e.g. 42.0 gives "42".
        // Other values, such as 0.5, use 17 significant digits so no precision is lost in the text
        // form.
        if (std::trunc(d) == d && std::abs(d) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    // Arrays and objects travel as compact JSON text, e.g. [1, 2] is sent as "[1,2]".
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and undefined values both become the word null.
    default:
        return QStringLiteral("null");
    }
}

} // namespace

QJsonArray parseRestRows(const QByteArray &body)
{
    // A blank body, as a write with return=minimal answers, yields no rows rather than a parse
    // failure.
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (doc.isArray())
        return doc.array();
    // A lone object counts as one row, so callers always handle an array.
    if (doc.isObject())
        return QJsonArray{doc.object()};
    throw Error(
        QStringLiteral("Unreadable answer from the server: %1").arg(parseError.errorString()));
}

namespace {

Error notSingle(qsizetype rows)
{
    Q_UNUSED(rows);
    // runMaybeSingle and runUpsertSingle both throw this when the row count is not the one they
    // need.
    return Error(QStringLiteral("JSON object requested, multiple (or no) rows returned"), 406,
        QStringLiteral("PGRST116"));
}

const QByteArray jsonType = "application/json";

// Header lists are built outside the coroutines (GCC 12 cannot keep braced lists in a
// coroutine frame).
QList<QPair<QByteArray, QByteArray>> readHeaders()
{
    // Reads name the public schema with Accept-Profile; writeHeaders names it with Content-Profile
    // instead.
    return {{"Accept", jsonType}, {"Accept-Profile", "public"}};
}

QList<QPair<QByteArray, QByteArray>> writeHeaders(const QByteArray &prefer)
{
    // prefer carries the caller's return and resolution choices, e.g. "return=minimal".
    return {{"Content-Type", jsonType}, {"Accept", jsonType}, {"Content-Profile", "public"},
        {"Prefer", prefer}};
}

} // namespace

RestQuery::RestQuery(SupabaseClient *client, QString table)
    : m_client(client)
    , m_table(std::move(table))
{
}

RestQuery RestQuery::select(QString columns) const
{
    // Copying first leaves the original untouched, so one base query can yield several variants.
    RestQuery q = *this;
    // Blanks outside quotes carry no meaning in a column list; the server would reject them.
    QString compact;
    // Each quote character is kept and flips the state, so `"my col", id` becomes `"my col",id`.
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        compact += c;
    }
    q.m_select = compact;
    return q;
}

RestQuery RestQuery::eq(QString column, QJsonValue value) const
{
    RestQuery q = *this;
    // Filters are stored unencoded; queryString encodes column and condition separately.
    q.m_filters.append({std::move(column), QStringLiteral("eq.") + literal(value)});
    return q;
}

RestQuery RestQuery::isNull(QString column) const
{
    RestQuery q = *this;
    q.m_filters.append({std::move(column), QStringLiteral("is.null")});
    return q;
}

RestQuery RestQuery::notNull(QString column) const
{
    RestQuery q = *this;
    q.m_filters.append({std::move(column), QStringLiteral("not.is.null")});
    return q;
}

RestQuery RestQuery::in(QString column, const QStringList &values) const
{
    RestQuery q = *this;
    QStringList items;
    items.reserve(values.size());
    for (const QString &value : values)
        items.append(listItem(value));
    // Example: values {"a", "b,c", ""} give in.(a,"b,c",""); an empty list gives in.(), which
    // matches no row.
    q.m_filters.append({std::move(column),
        QStringLiteral("in.(") + items.join(QLatin1Char(',')) + QLatin1Char(')')});
    return q;
}

RestQuery RestQuery::ilike(QString column, QString pattern) const
{
    RestQuery q = *this;
    // The pattern is not escaped here; wrap caller text in likeLiteral first when it must match
    // literally.
    q.m_filters.append({std::move(column), QStringLiteral("ilike.") + pattern});
    return q;
}

RestQuery RestQuery::order(QString column, bool ascending, NullsOrder nulls) const
{
    RestQuery q = *this;
    // Example: order("name", false) adds "name.desc.nullslast". Repeated calls keep their order
    // and are joined by commas in queryString.
    q.m_order.append(column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"))
        + (nulls == NullsOrder::First ? QStringLiteral(".nullsfirst")
                                      : QStringLiteral(".nullslast")));
    return q;
}

RestQuery RestQuery::limit(int count) const
{
    RestQuery q = *this;
    // Negative counts clamp to 0. The -1 that means no limit is only the initial value.
    q.m_limit = std::max(0, count);
    return q;
}

RestQuery RestQuery::offset(qint64 rows) const
{
    RestQuery q = *this;
    // Negative offsets clamp to 0, and queryString leaves out an offset of 0.
    q.m_offset = std::max<qint64>(0, rows);
    return q;
}

QString RestQuery::listItem(const QString &value)
{
    // A bare null inside the list would be read as no value at all.
    const bool plain = !value.isEmpty() && !value.front().isSpace() && !value.back().isSpace()
        && value.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0
        && std::none_of(value.cbegin(), value.cend(), [](QChar c) {
               return c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')')
                   || c == QLatin1Char('"') || c == QLatin1Char('\\');
           });
    // Example: "abc" and "a b" stay bare, while " a", "x,y" and "NULL" are sent in double quotes.
    if (plain)
        return value;
    QString quoted(QLatin1Char('"'));
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

QString RestQuery::likeLiteral(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() * 2);
    for (const QChar c : text) {
        // Example: "50%_off*" becomes "50\%\_off_".
        switch (c.unicode()) {
        case '\\':
        case '%':
        case '_':
            pattern += QLatin1Char('\\');
            pattern += c;
            break;
        case '*':
            pattern += QLatin1Char('_');
            break;
        default:
            pattern += c;
        }
    }
    return pattern;
}

bool RestQuery::matchesLiteral(const QString &value, const QString &text)
{
    return value.compare(text, Qt::CaseInsensitive) == 0;
}

QString RestQuery::queryString() const
{
    QStringList parts;
    // Writes without withSelect clear m_select, so no select parameter is sent for them.
    if (!m_select.isEmpty())
        parts << QStringLiteral("select=") + encode(m_select);
    for (const auto &[column, condition] : m_filters)
        parts << encode(column) + QLatin1Char('=') + encode(condition);
    if (!m_order.isEmpty())
        parts << QStringLiteral("order=") + encode(m_order.join(QLatin1Char(',')));
    // Example: from("t").select().eq("a", 1).limit(5) yields "select=%2A&a=eq.1&limit=5".
    if (m_limit >= 0)
        parts << QStringLiteral("limit=") + QString::number(m_limit);
    if (m_offset > 0)
        parts << QStringLiteral("offset=") + QString::number(m_offset);
    return parts.join(QLatin1Char('&'));
}

SupabaseClient *RestQuery::checkedClient() const
{
    // m_client is a QPointer, which reads null once the client is destroyed; this turns that into
    // an Error before any request is built.
    if (!m_client)
        throw Error(QStringLiteral("The backend client is gone"));
    return m_client.data();
}

QCoro::Task<QJsonArray> RestQuery::get() const
{
    // -1 leaves the caller's own limit in force.
    return runGet(*this, -1);
}

QCoro::Task<std::optional<QJsonObject>> RestQuery::maybeSingle() const
{
    return runMaybeSingle(*this);
}

QCoro::Task<> RestQuery::insert(QJsonObject row) const
{
    // runWrite gets its own copy of the query. Passing false drops any select, so no rows are
    // asked back.
    co_await runWrite(
        *this, "POST", QJsonDocument(row).toJson(QJsonDocument::Compact), "return=minimal", false);
}

QCoro::Task<> RestQuery::upsert(QJsonObject row) const
{
    co_await runWrite(*this, "POST", QJsonDocument(row).toJson(QJsonDocument::Compact),
        "resolution=merge-duplicates, return=minimal", false);
}

QCoro::Task<QJsonObject> RestQuery::upsertSingle(QJsonObject row) const
{
    return runUpsertSingle(*this, std::move(row));
}

QCoro::Task<> RestQuery::update(QJsonObject values) const
{
    co_await runWrite(*this, "PATCH", QJsonDocument(values).toJson(QJsonDocument::Compact),
        "return=minimal", false);
}

QCoro::Task<> RestQuery::remove() const
{
    co_await runWrite(*this, "DELETE", {}, "return=minimal", false);
}

QCoro::Task<QJsonArray> RestQuery::runGet(RestQuery query, int limitOverride)
{
    SupabaseClient *client = query.checkedClient();
    // A read without a column list asks for every column.
    if (query.m_select.isEmpty())
        query.m_select = QStringLiteral("*");
    // Example: maybeSingle passes 2. No limit or a limit of 10 is sent as limit=2, enough to see
    // that more than one row matched, while a limit of 1 stays 1.
    if (limitOverride >= 0 && (query.m_limit < 0 || query.m_limit > limitOverride))
        query.m_limit = limitOverride;
    BackendRequest request;
    request.verb = "GET";
    request.path = QStringLiteral("/rest/v1/") + encode(query.m_table);
    request.query = query.queryString();
    request.headers = readHeaders();
    const BackendReply reply = co_await client->send(std::move(request));
    co_return parseRestRows(reply.body);
}

QCoro::Task<std::optional<QJsonObject>> RestQuery::runMaybeSingle(RestQuery query)
{
    const QJsonArray rows = co_await runGet(std::move(query), 2);
    if (rows.isEmpty())
        co_return std::nullopt;
    // A row that is not a JSON object also counts as not single.
    if (rows.size() > 1 || !rows.first().isObject())
        throw notSingle(rows.size());
    co_return rows.first().toObject();
}

QCoro::Task<QByteArray> RestQuery::runWrite(
    RestQuery query, QByteArray verb, QByteArray body, QByteArray prefer, bool withSelect)
{
    SupabaseClient *client = query.checkedClient();
    // With withSelect false no select parameter is sent; otherwise it defaults to every column so
    // the returned rows are complete.
    if (!withSelect)
        query.m_select.clear();
    else if (query.m_select.isEmpty())
        query.m_select = QStringLiteral("*");
    // Writes never take a row limit or order.
    query.m_limit = -1;
    query.m_offset = 0;
    query.m_order.clear();
    BackendRequest request;
    request.verb = std::move(verb);
    request.path = QStringLiteral("/rest/v1/") + encode(query.m_table);
    request.query = query.queryString();
    request.headers = writeHeaders(prefer);
    request.body = std::move(body);
    const BackendReply reply = co_await client->send(std::move(request));
    co_return reply.body;
}

QCoro::Task<QJsonObject> RestQuery::runUpsertSingle(RestQuery query, QJsonObject row)
{
    const QByteArray body = co_await runWrite(std::move(query), "POST",
        QJsonDocument(row).toJson(QJsonDocument::Compact),
        "resolution=merge-duplicates, return=representation", true);
    // return=representation makes the server send back the stored rows, which are parsed like a
    // read's answer.
    const QJsonArray rows = parseRestRows(body);
    if (rows.size() != 1 || !rows.first().isObject())
        throw notSingle(rows.size());
    co_return rows.first().toObject();
}

} // namespace lykoro
