#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace lykoro {

// One user's profile as the program keeps it: only the display name.
class Profile {
    Q_GADGET
    Q_PROPERTY(QString username READ username CONSTANT)

public:
    Profile() = default;
    explicit Profile(QString username)
        : m_username(std::move(username))
    {
    }

    // Builds a Profile from one row of "profiles". Throws lykoro::Error when id is missing or
    // not text, when email is neither text nor missing, or when username is neither text nor
    // missing. A missing username gives the empty text.
    static Profile fromMap(const QJsonObject &row);

    const QString &username() const { return m_username; }

    bool operator==(const Profile &) const = default;

private:
    QString m_username;
};

} // namespace lykoro

Q_DECLARE_METATYPE(lykoro::Profile)
