#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace lykoro::server {

// How a filter value is compared with a row's column.
enum class FilterValueKind { Text, Number, Bool, Timestamp, Unsupported };

// One change-feed filter "column=op.value" (op: eq, neq, lt, lte, gt, gte, or in with a
// parenthesised list "in.(a,b,\"c,d\")").
struct ChangeFilter {
    enum class Op { Eq, Neq, Lt, Lte, Gt, Gte, In };
    QString column;
    Op op = Op::Eq;
    QStringList values; // one value, or the members of an in-list
};

// Parses a filter; on failure returns nothing and puts the reason into *error.
std::optional<ChangeFilter> parseChangeFilter(const QString &text, QString *error = nullptr);

// Checks that every value of the filter can be read as the column's kind (e.g. "false" for a
// boolean column); puts the reason into *error otherwise.
bool filterValuesFit(const ChangeFilter &filter, FilterValueKind kind, QString *error = nullptr);

enum class FilterResult {
    Match,
    NoMatch,
    Unknown, // the row does not carry the filtered column
};

// Evaluates the filter against a row as SQL would: a null column matches nothing, values are
// compared as the column's kind.
FilterResult evaluateFilter(
    const ChangeFilter &filter, FilterValueKind kind, const QJsonObject &row);

} // namespace lykoro::server
