/*
 * Keeps a local, ordered copy of one table's rows in step with realtime changes. reset() loads a
 * snapshot and apply() folds in one change. Both work on two parallel lists, where m_keys[i] is
 * the type-tagged primary-key text of m_rows[i], so every insert, removal and reorder must move
 * both lists together. sort() reduces each row's order column to a SortKey once, stable-sorts an
 * index permutation and then rebuilds both lists from it. rows() only reads the sorted list and
 * cuts it to the limit.
 */
#include "realtime_rows.h"

#include "models/iso_time.h"

#include <algorithm>
#include <numeric>

namespace lykoro {

namespace {

// The order value of one row reduced to something cheap to compare.
struct SortKey {
    enum Kind { Bool, Number, Timestamp, Text, Missing };
    Kind kind = Missing;
    double number = 0;
    qint64 micros = 0;
    QString text;
};

SortKey sortKeyOf(const QJsonValue &value)
{
    SortKey key;
    switch (value.type()) {
    case QJsonValue::Bool:
        key.kind = SortKey::Bool;
        key.number = value.toBool() ? 1 : 0;
        break;
    case QJsonValue::Double:
        key.kind = SortKey::Number;
        key.number = value.toDouble();
        break;
    // A string that parses as a time becomes a Timestamp but keeps its text, so compareKeys can
    // still compare it by text against a plain Text value.
    case QJsonValue::String:
        key.text = value.toString();
        if (const auto micros = LiveRows::timestampMicros(key.text)) {
            key.kind = SortKey::Timestamp;
            key.micros = *micros;
        } else {
            key.kind = SortKey::Text;
        }
        break;
    default: // null, missing, and lists or objects, which have no order
        key.kind = SortKey::Missing;
    }
    return key;
}

template <typename T> int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compares two present order values; -1, 0 or 1.
int compareKeys(const SortKey &a, const SortKey &b)
{
    const auto textual
        = [](SortKey::Kind k) { return k == SortKey::Timestamp || k == SortKey::Text; };
    if (a.kind == SortKey::Timestamp && b.kind == SortKey::Timestamp)
        return threeWay(a.micros, b.micros);
    // A timestamp against plain text, or two plain texts, compare by their raw case-sensitive
    // strings, since both count as textual.
    if (textual(a.kind) && textual(b.kind))
        return threeWay(QString::compare(a.text, b.text, Qt::CaseSensitive), 0);
    if (a.kind != b.kind) {
        // Different kinds of value in one column: order by kind so the result is stable.
        const auto rank = [&](SortKey::Kind k) { return textual(k) ? int(SortKey::Text) : int(k); };
        return threeWay(rank(a.kind), rank(b.kind));
    }
    return threeWay(a.number, b.number); // both Bool or both Number
}

} // namespace

LiveRows::LiveRows(LiveQueryShape shape)
    : m_shape(std::move(shape))
{
}

std::optional<qint64> LiveRows::timestampMicros(const QString &text)
{
    // The records' reading, so that the live list orders rows as their posts' times say.
    return parseIsoMicros(text);
}

int LiveRows::compareValues(const QJsonValue &a, const QJsonValue &b)
{
    return compareKeys(sortKeyOf(a), sortKeyOf(b));
}

QString LiveRows::keyText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        // Type tags keep string "1" ("s1") and number 1 ("n1") apart. 17 significant digits give
        // distinct doubles distinct texts, and 42 becomes "n42". Null, lists and objects give an
        // empty, unusable key.
        return QLatin1Char('s') + value.toString();
    case QJsonValue::Double:
        return QLatin1Char('n') + QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("b1") : QStringLiteral("b0");
    default:
        return {};
    }
}

void LiveRows::reset(const QJsonArray &rows)
{
    m_rows.clear();
    m_keys.clear();
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString key = keyText(row.value(m_shape.primaryKey));
        // A row without a usable key is never merged, so several keyless rows all stay. apply()
        // can never reach them later, because it rejects empty keys.
        const int existing = key.isEmpty() ? -1 : indexOf(key);
        if (existing >= 0) {
            m_rows[existing] = row;
        } else {
            m_rows.append(row);
            m_keys.append(key);
        }
    }
    sort();
}

bool LiveRows::matches(const QJsonObject &row) const
{
    if (m_shape.eqColumn.isEmpty())
        return true;
    const QJsonValue value = row.value(m_shape.eqColumn);
    // The undefined check makes a row that lacks the column fail, even when eqValue is itself
    // undefined.
    return !value.isUndefined() && value == m_shape.eqValue;
}

bool LiveRows::apply(const RealtimeChange &change)
{
    if (change.table != m_shape.table)
        return false;

    if (change.type == RealtimeChange::Type::Delete) {
        // Falls back to the new record's key when the old record carries none. Removing a row
        // keeps the rest in order, so no sort is needed.
        QString key = keyText(change.oldRecord.value(m_shape.primaryKey));
        if (key.isEmpty())
            key = keyText(change.record.value(m_shape.primaryKey));
        const int index = key.isEmpty() ? -1 : indexOf(key);
        if (index < 0)
            return false;
        m_rows.removeAt(index);
        m_keys.removeAt(index);
        return true;
    }

    const QString key = keyText(change.record.value(m_shape.primaryKey));
    if (key.isEmpty())
        return false;
    const int index = indexOf(key);
    // An insert or update that no longer passes the filter removes the held row, because the row
    // has moved out of the query.
    if (!matches(change.record)) {
        if (index < 0)
            return false;
        m_rows.removeAt(index);
        m_keys.removeAt(index);
        return true;
    }
    if (index >= 0) {
        // An identical record reports no change, so callers skip needless updates.
        if (m_rows.at(index) == change.record)
            return false;
        m_rows[index] = change.record;
    } else {
        m_rows.append(change.record);
        m_keys.append(key);
    }
    sort();
    return true;
}

QJsonArray LiveRows::rows() const
{
    QJsonArray out;
    const qsizetype count
        = m_shape.limit > 0 ? std::min<qsizetype>(m_shape.limit, m_rows.size()) : m_rows.size();
    for (qsizetype i = 0; i < count; ++i)
        out.append(m_rows.at(i));
    return out;
}

int LiveRows::indexOf(const QString &key) const
{
    return int(m_keys.indexOf(key));
}

void LiveRows::sort()
{
    const qsizetype n = m_rows.size();
    QList<SortKey> keys;
    keys.reserve(n);
    for (const QJsonObject &row : std::as_const(m_rows))
        keys.append(sortKeyOf(row.value(m_shape.orderColumn)));

    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Rows with a missing order value go last in either direction. Ties fall to ascending key text
    // in both directions; only keyless rows share a key text, and stable_sort keeps their reset
    // order.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const SortKey &a = keys.at(x);
        const SortKey &b = keys.at(y);
        const bool aMissing = a.kind == SortKey::Missing;
        const bool bMissing = b.kind == SortKey::Missing;
        if (aMissing != bMissing)
            return bMissing; // rows without an order value go last either way
        if (!aMissing) {
            const int c = compareKeys(a, b);
            if (c != 0)
                return m_shape.descending ? c > 0 : c < 0;
        }
        return m_keys.at(x) < m_keys.at(y);
    });

    // Both lists are rebuilt from one permutation so that m_keys[i] still belongs to m_rows[i].
    QList<QJsonObject> rows;
    QList<QString> rowKeys;
    rows.reserve(n);
    rowKeys.reserve(n);
    for (qsizetype i : order) {
        rows.append(m_rows.at(i));
        rowKeys.append(m_keys.at(i));
    }
    m_rows = std::move(rows);
    m_keys = std::move(rowKeys);
}

} // namespace lykoro
