#pragma once

#include "models/clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <optional>

namespace lykoro {

// The kind of a JSON value in words ("text", "number", "boolean", "list", "object", "null",
// "nothing" for an absent column), for error texts.
QString jsonKindName(const QJsonValue &value);

// A JSON value written as text: texts as they are, integers without a fraction, other numbers
// in their shortest form, true/false, "null", lists and objects as compact JSON.
QString jsonTextForm(const QJsonValue &value);

// Reads the columns of one backend row. Every getter checks the kind of value it finds and
// throws lykoro::Error naming the table, the column and what it found. A column counts as
// missing when it is absent or null.
class RowReader {
public:
    RowReader(const QJsonObject &row, QString table)
        : m_row(row)
        , m_table(std::move(table))
    {
    }

    // Text that must be there.
    QString requiredText(const QString &column) const;
    // Text or missing (nullopt).
    std::optional<QString> optionalText(const QString &column) const;
    // Text, or the fall-back when missing.
    QString textOr(const QString &column, const QString &fallback) const;
    // A number (integer or real) as a real, or missing (nullopt).
    std::optional<double> optionalReal(const QString &column) const;
    // A list, each element in its text form; missing gives the empty list.
    QStringList textList(const QString &column) const;
    // Fails unless the column is a boolean or missing.
    void requireBoolOrMissing(const QString &column) const;
    // The column's text form read as an ISO-8601 instant in UTC; anything unreadable (missing
    // included) gives the clock's current time.
    QDateTime instantOrNow(const QString &column, const Clock &clock) const;

private:
    QJsonValue value(const QString &column) const { return m_row.value(column); }
    [[noreturn]] void fail(const QString &column, const char *expected) const;

    const QJsonObject &m_row;
    QString m_table;
};

} // namespace lykoro
