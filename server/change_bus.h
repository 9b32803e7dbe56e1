#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace lykoro::server {

// One committed row change of a table, as realtime subscribers are told of it.
struct RowChange {
    enum class Type { Insert, Update, Delete };
    Type type = Type::Insert;
    QString table;
    QJsonObject record; // the row after the change (empty for Delete)
    QJsonObject oldRecord; // the row before the change (Update, Delete); at least the primary key
    QString commitTimestamp; // ISO-8601 UTC, e.g. 2025-05-01T12:34:56.789Z
};

// Published by the table layer after a write has committed; read by the realtime hub.
// Lives on the server's thread; connections are direct.
class ChangeBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void committed(const lykoro::server::RowChange &change);
};

} // namespace lykoro::server
