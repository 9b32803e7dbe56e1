#pragma once

#include "models/profile.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace lykoro {

class SupabaseClient;

// The signed-in user's profile (one row of `profiles`) and the display-name checks and claim.
// Emits changed() whenever profile or status change.
class ProfileService : public QObject {
    Q_OBJECT
    Q_PROPERTY(ProfileStatus status READ status NOTIFY changed)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)

public:
    enum class ProfileStatus { Unknown, Loading, Ready };
    Q_ENUM(ProfileStatus)

    explicit ProfileService(SupabaseClient &client, QObject *parent = nullptr);
    ~ProfileService() override;

    std::optional<Profile> profile() const { return m_profile; }
    ProfileStatus status() const { return m_status; }
    bool hasProfile() const { return m_profile.has_value(); }
    // The profile's display name; empty without a profile.
    QString username() const;

    // Loads the signed-in user's profile; never fails (a failure leaves no profile). An answer
    // that comes after reset() or after a later load() started is dropped.
    QCoro::Task<> load();
    // True when no stored name equals the trimmed name, ignoring letter case.
    QCoro::Task<bool> isAvailable(QString username);
    // Writes the user's profile row with the trimmed name and the user's e-mail address.
    // Fails with "Inte inloggad" when nobody is signed in. A claim that completes after reset()
    // does not bring the profile back.
    QCoro::Task<> claim(QString username);
    // Forgets the profile: no profile, status unknown.
    void reset();

Q_SIGNALS:
    void changed();

private:
    void setState(std::optional<Profile> profile, ProfileStatus status);

    SupabaseClient &m_client;
    std::optional<Profile> m_profile;
    ProfileStatus m_status = ProfileStatus::Unknown;
    // Count resets and loads, so that a late answer can tell it is no longer wanted.
    quint64 m_resets = 0;
    quint64 m_loads = 0;
};

} // namespace lykoro
