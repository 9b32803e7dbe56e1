#pragma once

#include "realtime_change.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace lykoro {

// What a live query keeps in step: the rows of one table that satisfy an optional equality
// filter, ordered by one column, at most `limit` of them (0 = no limit).
struct LiveQueryShape {
    QString table;
    QString primaryKey = QStringLiteral("id");
    QString eqColumn; // empty: no filter
    QJsonValue eqValue;
    QString orderColumn = QStringLiteral("created_at");
    bool descending = true;
    int limit = 0; // 0 = none
};

// The local copy of a live query: rows keyed by primary key, kept in the shape's order.
// Pure data, no signals; the live query drives it.
class LiveRows {
public:
    explicit LiveRows(LiveQueryShape shape);

    const LiveQueryShape &shape() const { return m_shape; }

    // Replaces the copy with rows read from the backend (duplicates of a key: the last wins).
    void reset(const QJsonArray &rows);

    // Applies one change: INSERT adds (or replaces a row with the same key), UPDATE replaces or
    // adds, and drops the row when it no longer passes the equality filter, DELETE removes by
    // the key in the old record. Changes for another table or without a usable key are ignored.
    // Returns whether the copy changed.
    bool apply(const RealtimeChange &change);

    // The copy in order: by the order column (descending or ascending as the shape says), rows
    // whose order value is null, missing or a list or object last, ties by primary key; cut to
    // the limit. Texts that read as ISO 8601 date-times compare as instants.
    QJsonArray rows() const;

    // How many rows the copy holds (before the limit).
    int size() const { return int(m_rows.size()); }

    // Whether `row` passes the shape's equality filter.
    bool matches(const QJsonObject &row) const;

    // Sort key helpers, public for their own tests.
    // A text that reads as an ISO 8601 date-time, in microseconds since the epoch; read as the
    // records read times (parseIsoMicros: a time without a zone is local time).
    static std::optional<qint64> timestampMicros(const QString &text);
    // -1, 0, 1 comparing two order values that have an order (not null, missing, list or object).
    static int compareValues(const QJsonValue &a, const QJsonValue &b);
    // The identity of a key value as text (type-tagged so 1 and "1" differ); empty if unusable.
    static QString keyText(const QJsonValue &value);

private:
    int indexOf(const QString &key) const;
    void sort();

    LiveQueryShape m_shape;
    QList<QJsonObject> m_rows; // kept sorted; may hold more than the limit
    QList<QString> m_keys; // key text of m_rows[i]
};

} // namespace lykoro
