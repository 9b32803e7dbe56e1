#pragma once

#include "error.h"
#include "settings.h"

#include <QObject>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace lykoro {

class SupabaseClient;

// The root of a run: holds the backend client and the long-lived shared services, and lets any
// controller look a service up by its type. A service is created on its first lookup from the
// backend client (a constructor taking `SupabaseClient &`) and lives until the root is torn
// down; services that have a dispose() have it called then, newest first. There is one root
// per run; current() finds it.
class AppRoot : public QObject {
    Q_OBJECT

public:
    explicit AppRoot(SupabaseClient &client, QObject *parent = nullptr);
    ~AppRoot() override;

    AppRoot(const AppRoot &) = delete;
    AppRoot &operator=(const AppRoot &) = delete;

    // The root of this run, or null before start-up made one (and after teardown).
    static AppRoot *current();

    SupabaseClient &client() { return m_client; }

    // The deployment settings of this run (map services and the backend in use).
    const DeploymentSettings &settings() const { return m_settings; }
    void setSettings(const DeploymentSettings &settings) { m_settings = settings; }

    // The shared service of type T, created on the first call.
    template <class T> T &service();

    // The shared service of type T from the current root. Throws lykoro::Error when there is
    // no root, so a screen shown without one reports a failure instead of crashing.
    template <class T> static T &lookup()
    {
        AppRoot *root = current();
        if (!root)
            throw Error(QStringLiteral("the application has not been started"));
        return root->service<T>();
    }

    // Disposes and releases every service, newest first. Runs from the destructor too.
    void teardown();

    // How many services exist now (for checks of the root's life cycle).
    int serviceCount() const { return int(m_services.size()); }

private:
    struct Slot {
        std::type_index type;
        std::shared_ptr<void> object;
        std::function<void()> dispose;
    };

    void *find(std::type_index type) const;

    SupabaseClient &m_client;
    DeploymentSettings m_settings;
    std::vector<Slot> m_services;
};

template <class T> T &AppRoot::service()
{
    static_assert(std::is_constructible_v<T, SupabaseClient &>,
        "a shared service is built from the backend client");
    if (void *found = find(std::type_index(typeid(T))))
        return *static_cast<T *>(found);
    auto object = std::make_shared<T>(m_client);
    std::function<void()> dispose;
    if constexpr (requires(T & t) { t.dispose(); })
        dispose = [raw = object.get()] { raw->dispose(); };
    m_services.push_back(Slot{std::type_index(typeid(T)), object, std::move(dispose)});
    return *object;
}

} // namespace lykoro
