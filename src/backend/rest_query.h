#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

namespace lykoro {

class SupabaseClient;

enum class NullsOrder { First, Last };

// A query on one table under /rest/v1, built step by step and sent by one of the finishing
// operations. A value type: every step returns a new query; the finishing operations keep their
// own copy while they run, so a temporary query may be awaited safely. Every query value is
// percent-encoded by itself ('+' travels as %2B). Failures are thrown as lykoro::Error carrying
// the backend's message, HTTP status and code.
class RestQuery {
public:
    RestQuery(SupabaseClient *client, QString table);

    [[nodiscard]] RestQuery select(QString columns = QStringLiteral("*")) const;
    // col = value; strings are sent as they are, booleans as true/false, numbers in full.
    [[nodiscard]] RestQuery eq(QString column, QJsonValue value) const;
    [[nodiscard]] RestQuery isNull(QString column) const;
    [[nodiscard]] RestQuery notNull(QString column) const;
    // col is one of `values` (compared as text); an empty list matches no row.
    [[nodiscard]] RestQuery in(QString column, const QStringList &values) const;
    // Case-insensitive pattern, sent as given (see likeLiteral to match text exactly).
    [[nodiscard]] RestQuery ilike(QString column, QString pattern) const;
    [[nodiscard]] RestQuery order(
        QString column, bool ascending = true, NullsOrder nulls = NullsOrder::Last) const;
    [[nodiscard]] RestQuery limit(int count) const;
    // Skips the first `rows` rows of the result.
    [[nodiscard]] RestQuery offset(qint64 rows) const;

    // A pattern under which each character of `text` matches only itself, as far as the pattern
    // syntax allows: '\', '%' and '_' are escaped. The server turns every '*' of a pattern into
    // '%' and has no escape for it, so '*' is sent as '_' (any one character); a caller that
    // must match exactly compares the returned values itself (see matchesLiteral).
    static QString likeLiteral(const QString &text);
    // True when `value` equals `text` ignoring letter case: the check that completes a search
    // made with likeLiteral(text).
    static bool matchesLiteral(const QString &value, const QString &text);
    // One value as it is written inside in.(…): in double quotes, with '"' and '\' escaped,
    // when it holds a character of the list syntax, blanks at either end, or nothing, or is
    // the word null.
    static QString listItem(const QString &value);

    // GET: the matching rows.
    QCoro::Task<QJsonArray> get() const;
    // GET with at most one row expected: none for no row, the row for one; more rows fail.
    QCoro::Task<std::optional<QJsonObject>> maybeSingle() const;
    // POST one row (return=minimal).
    QCoro::Task<> insert(QJsonObject row) const;
    // POST merging into the row with the same primary key (return=minimal).
    QCoro::Task<> upsert(QJsonObject row) const;
    // As upsert, returning the stored row (exactly one row, else a failure).
    QCoro::Task<QJsonObject> upsertSingle(QJsonObject row) const;
    // PATCH the rows matching the filters.
    QCoro::Task<> update(QJsonObject values) const;
    // DELETE the rows matching the filters.
    QCoro::Task<> remove() const;

    // The encoded query string this query sends (without the leading '?').
    QString queryString() const;
    QString table() const { return m_table; }

private:
    static QCoro::Task<QJsonArray> runGet(RestQuery query, int limitOverride);
    static QCoro::Task<std::optional<QJsonObject>> runMaybeSingle(RestQuery query);
    static QCoro::Task<QByteArray> runWrite(
        RestQuery query, QByteArray verb, QByteArray body, QByteArray prefer, bool withSelect);
    static QCoro::Task<QJsonObject> runUpsertSingle(RestQuery query, QJsonObject row);
    SupabaseClient *checkedClient() const;

    QPointer<SupabaseClient> m_client;
    QString m_table;
    QString m_select;
    QList<QPair<QString, QString>> m_filters; // column, operator.value (not yet encoded)
    QStringList m_order;
    int m_limit = -1;
    qint64 m_offset = 0;
};

// The rows of a table read's answer: a JSON array (or one object, as one row); an empty answer
// has none. Anything else fails with lykoro::Error.
QJsonArray parseRestRows(const QByteArray &body);

} // namespace lykoro
