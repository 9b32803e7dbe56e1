#pragma once

#include "error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace lykoro {

// The long-lived shared services of one run, looked up by type.
//
// Start-up says once how each service is built, with exactly what it needs:
//     registry.provide(client);                        // owned elsewhere, handed out as is
//     registry.add<AuthService, SupabaseClient>();     // built from other registry objects
//     registry.add<Explore>([&](ServiceRegistry &r) {  // or from anything start-up holds
//         return std::make_unique<Explore>(mapSettings, r.get<QNetworkAccessManager>()); });
// A service is built on its first get<T>() and lives until teardown(), which calls dispose() on
// every service that has one, newest first, and then releases them, newest first.
//
// Controllers created by QML find the registry through their engine (attachTo / of).
class ServiceRegistry : public QObject {
    Q_OBJECT

public:
    template <class T> using Factory = std::function<std::unique_ptr<T>(ServiceRegistry &)>;

    explicit ServiceRegistry(QObject *parent = nullptr);
    ~ServiceRegistry() override;

    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;

    // How T is built. A later recipe replaces an earlier one; a T built already stays.
    template <class T> void add(Factory<T> factory);
    // T built from the registry's objects of the listed types, in that order.
    template <class T, class... Deps> void add();
    // An object that lives elsewhere, handed out as it is: never disposed nor released here.
    template <class T> void provide(T &object);

    // The one T of this run, built on the first call. Throws lykoro::Error when nothing was
    // registered for T, or when building T needs T itself.
    template <class T> T &get();
    // Whether get<T>() has something to hand out.
    template <class T> bool has() const { return knows(std::type_index(typeid(T))); }

    // Disposes every built service, newest first, then releases them. The recipes stay, so a
    // later lookup builds afresh. Runs from the destructor too.
    void teardown();

    // How many services have been built and not yet released (provided objects not counted).
    int serviceCount() const { return int(m_built.size()); }

    // Makes this registry the one that `engine` (a QML engine) hands to its controllers.
    void attachTo(QObject *engine);
    // The registry attached to `engine`, or null.
    static ServiceRegistry *of(const QObject *engine);

private:
    struct Built {
        std::type_index type;
        std::shared_ptr<void> object;
        std::function<void()> dispose;
    };
    using Recipe = std::function<Built(ServiceRegistry &)>;

    void *find(std::type_index type) const;
    bool knows(std::type_index type) const;
    void *build(std::type_index type, const QString &name);
    void setRecipe(std::type_index type, Recipe recipe);

    template <class T> static QString nameOf()
    {
        if constexpr (requires { T::staticMetaObject; })
            return QString::fromLatin1(T::staticMetaObject.className());
        else
            return QString::fromLatin1(typeid(T).name());
    }

    std::unordered_map<std::type_index, Recipe> m_recipes;
    std::unordered_map<std::type_index, void *> m_provided;
    std::vector<Built> m_built; // in the order they were built
    std::vector<std::type_index> m_building; // recipes running now, to catch a cycle
    std::vector<QPointer<QObject>> m_engines;
};

template <class T> void ServiceRegistry::add(Factory<T> factory)
{
    setRecipe(std::type_index(typeid(T)), [factory = std::move(factory)](ServiceRegistry &r) {
        std::shared_ptr<T> object(factory(r));
        if (!object)
            throw Error(QStringLiteral("the recipe for %1 built nothing").arg(nameOf<T>()));
        std::function<void()> dispose;
        if constexpr (requires(T & t) { t.dispose(); })
            dispose = [raw = object.get()] { raw->dispose(); };
        return Built{std::type_index(typeid(T)), std::move(object), std::move(dispose)};
    });
}

template <class T, class... Deps> void ServiceRegistry::add()
{
    add<T>([](ServiceRegistry &r) { return std::make_unique<T>(r.get<Deps>()...); });
}

template <class T> void ServiceRegistry::provide(T &object)
{
    m_provided[std::type_index(typeid(T))] = &object;
}

template <class T> T &ServiceRegistry::get()
{
    const std::type_index type(typeid(T));
    if (void *found = find(type))
        return *static_cast<T *>(found);
    return *static_cast<T *>(build(type, nameOf<T>()));
}

} // namespace lykoro
