#include "service_registry.h"

#include <QVariant>
#include <algorithm>

namespace lykoro {

namespace {
// The engine's dynamic property that holds its registry.
constexpr char kEngineProperty[] = "_lykoro_services";
} // namespace

ServiceRegistry::ServiceRegistry(QObject *parent)
    : QObject(parent)
{
}

ServiceRegistry::~ServiceRegistry()
{
    teardown();
    // An engine that outlives the registry must not hand out a dangling one.
    for (const QPointer<QObject> &engine : m_engines) {
        if (engine && of(engine) == this)
            engine->setProperty(kEngineProperty, QVariant());
    }
}

void ServiceRegistry::setRecipe(std::type_index type, Recipe recipe)
{
    m_recipes.insert_or_assign(type, std::move(recipe));
}

void *ServiceRegistry::find(std::type_index type) const
{
    if (const auto it = m_provided.find(type); it != m_provided.end())
        return it->second;
    for (const Built &built : m_built) {
        if (built.type == type)
            return built.object.get();
    }
    return nullptr;
}

bool ServiceRegistry::knows(std::type_index type) const
{
    return m_provided.contains(type) || m_recipes.contains(type) || find(type);
}

void *ServiceRegistry::build(std::type_index type, const QString &name)
{
    const auto recipe = m_recipes.find(type);
    if (recipe == m_recipes.end())
        throw Error(QStringLiteral("no %1 is registered").arg(name));
    if (std::find(m_building.begin(), m_building.end(), type) != m_building.end())
        throw Error(QStringLiteral("%1 needs itself to be built").arg(name));

    m_building.push_back(type);
    struct Unwind {
        std::vector<std::type_index> &stack;
        ~Unwind() { stack.pop_back(); }
    } unwind{m_building};
    // A copy: the recipe may register others and so move the map's entries.
    const Recipe make = recipe->second;
    Built built = make(*this);
    void *object = built.object.get();
    m_built.push_back(std::move(built));
    return object;
}

void ServiceRegistry::teardown()
{
    // Dispose everything first, newest first, then release: a service being disposed may still
    // be looked at by one built before it.
    for (auto it = m_built.rbegin(); it != m_built.rend(); ++it) {
        if (it->dispose)
            it->dispose();
    }
    while (!m_built.empty())
        m_built.pop_back();
}

void ServiceRegistry::attachTo(QObject *engine)
{
    if (!engine)
        return;
    engine->setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject *>(this)));
    m_engines.emplace_back(engine);
}

ServiceRegistry *ServiceRegistry::of(const QObject *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<ServiceRegistry *>(engine->property(kEngineProperty).value<QObject *>());
}

} // namespace lykoro
