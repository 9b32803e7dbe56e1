#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lykoro {

// One postgres_changes binding of a realtime channel: which changes of which table to deliver.
// `filter` is the server-side filter in the form "column=op.value", empty for none.
struct RealtimeBinding {
    QString event = QStringLiteral("*"); // "*", "INSERT", "UPDATE" or "DELETE"
    QString schema = QStringLiteral("public");
    QString table;
    QString filter;

    friend bool operator==(const RealtimeBinding &, const RealtimeBinding &) = default;
};

// One committed row change as the realtime server reports it.
struct RealtimeChange {
    enum class Type { Insert, Update, Delete };

    Type type = Type::Insert;
    QString schema;
    QString table;
    QJsonObject record; // the row after the change; empty for Delete
    QJsonObject oldRecord; // the previous values the server sent (often only the primary key)
    QString commitTimestamp;
    QJsonArray errors; // non-empty when the server dropped values (the record may be incomplete)

    // Reads the `data` object of a postgres_changes message. Returns nothing when it is not a
    // change this client understands (unknown type, table missing, record not an object).
    static std::optional<RealtimeChange> fromData(const QJsonObject &data);
};

} // namespace lykoro

Q_DECLARE_METATYPE(lykoro::RealtimeChange)
