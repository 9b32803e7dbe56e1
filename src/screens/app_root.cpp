#include "app_root.h"

namespace lykoro {

namespace {
AppRoot *g_current = nullptr;
}

AppRoot::AppRoot(SupabaseClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
    // A second root while one lives would leave screens unsure which services they see.
    Q_ASSERT(!g_current);
    g_current = this;
}

AppRoot::~AppRoot()
{
    teardown();
    if (g_current == this)
        g_current = nullptr;
}

AppRoot *AppRoot::current()
{
    return g_current;
}

void AppRoot::teardown()
{
    // Dispose everything first, newest first, then release: a service being disposed may still
    // be looked at by one created before it.
    for (auto it = m_services.rbegin(); it != m_services.rend(); ++it) {
        if (it->dispose)
            it->dispose();
    }
    while (!m_services.empty())
        m_services.pop_back();
}

void *AppRoot::find(std::type_index type) const
{
    for (const Slot &slot : m_services) {
        if (slot.type == type)
            return slot.object.get();
    }
    return nullptr;
}

} // namespace lykoro
