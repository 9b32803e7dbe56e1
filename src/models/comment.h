#pragma once

#include "models/clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>

namespace lykoro {

// One comment on a discovery, as read from a row of table "comments". Immutable.
class Comment {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)

public:
    struct Fields {
        QString id{};
        QString userId{};
        QString username{};
        QString body{};
        QDateTime createdAt{}; // UTC
        bool operator==(const Fields &) const = default;
    };

    Comment() = default;
    explicit Comment(Fields fields)
        : m(std::move(fields))
    {
    }

    // Builds a Comment from one row of "comments". Throws lykoro::Error when id, user_id or
    // post_id is missing or not text, or username/body hold a value of the wrong kind. The
    // post_id is checked but not kept. An unreadable created_at becomes the clock's now.
    static Comment fromMap(const QJsonObject &row, const Clock &clock = {});

    const QString &id() const { return m.id; }
    const QString &userId() const { return m.userId; }
    const QString &username() const { return m.username; }
    const QString &body() const { return m.body; }
    const QDateTime &createdAt() const { return m.createdAt; }
    const Fields &fields() const { return m; }

    bool operator==(const Comment &other) const { return m == other.m; }

private:
    Fields m;
};

} // namespace lykoro

Q_DECLARE_METATYPE(lykoro::Comment)
