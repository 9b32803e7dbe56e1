/*
 * Maps the sign-in and profile state to a screen, and runs the profile load or reset that a
 * decision calls for. start() looks up AuthService and ProfileService once, connects both changed
 * signals to redraw(), and makes the first decision. Each redraw() passes the current state
 * through decide(), emits screenChanged only when the screen differs, and hands the side effect to
 * queue(). queue() collects effects and posts a single runQueued() on the event loop; that call
 * drains the list and calls reset() or load(), whose changes lead back to redraw().
 */
#include "auth_gate.h"

#include "auth_service.h"
#include "controller_services.h"
#include "error.h"

#include <QMetaObject>

namespace lykoro {

using Status = ProfileService::ProfileStatus;

AuthGateController::Decision AuthGateController::decide(
    bool signedIn, Status status, bool hasProfile)
{
    // Signed in with an Unknown status gives the loading view plus a load; once the status is
    // Loading it stays on that view without asking again, so repeated changes start no second
    // load.
    if (signedIn) {
        switch (status) {
        case Status::Unknown:
            return {Screen::Loading, SideEffect::LoadProfile};
        case Status::Loading:
            return {Screen::Loading, SideEffect::None};
        case Status::Ready:
            return {hasProfile ? Screen::Feed : Screen::Onboarding, SideEffect::None};
        }
    }
    // Signed out with an Unknown status has nothing to forget; a reset is asked for only when a
    // profile is loading or loaded.
    if (status == Status::Unknown)
        return {Screen::Login, SideEffect::None};
    return {Screen::Login, SideEffect::ResetProfile};
}

AuthGateController::AuthGateController(QObject *parent)
    : QObject(parent)
{
}

AuthGateController::AuthGateController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
}

AuthGateController::~AuthGateController() = default;

void AuthGateController::classBegin()
{
    if (!m_services)
        m_services = registryOf(this);
}

void AuthGateController::start()
{
    // Runs once: a second componentComplete() or direct call does nothing, so the signals are
    // never connected twice.
    if (m_started)
        return;
    m_started = true;
    if (!m_services)
        return;
    try {
        m_auth = &m_services->get<AuthService>();
        m_profiles = &m_services->get<ProfileService>();
    } catch (const Error &e) {
        // A registry without the account services: nothing to follow, as in a preview.
        qWarning("the sign-in gate has no services to follow: %s", e.what());
        m_auth = nullptr;
        m_profiles = nullptr;
        return;
    }
    connect(m_auth, &AuthService::changed, this, &AuthGateController::redraw);
    connect(m_profiles, &ProfileService::changed, this, &AuthGateController::redraw);
    redraw();
}

void AuthGateController::redraw()
{
    if (!m_auth || !m_profiles)
        return;
    const Decision d = decide(m_auth->isLoggedIn(), m_profiles->status(), m_profiles->hasProfile());
    if (d.screen != m_screen) {
        m_screen = d.screen;
        Q_EMIT screenChanged();
    }
    queue(d.sideEffect);
}

void AuthGateController::queue(SideEffect effect)
{
    if (effect == SideEffect::None)
        return;
    // A call right behind an identical pending one would only repeat it.
    if (m_queued.empty() || m_queued.back() != effect)
        m_queued.push_back(effect);
    if (m_runScheduled)
        return;
    m_runScheduled = true;
    // Posted behind the event being handled now, whether or not any window is drawn.
    QMetaObject::invokeMethod(this, &AuthGateController::runQueued, Qt::QueuedConnection);
}

void AuthGateController::runQueued()
{
    if (!m_runScheduled)
        return;
    m_runScheduled = false;
    // Taken by exchange, and the flag is cleared first, so effects queued by changes these calls
    // cause go into a fresh list and a newly posted run, not into this loop.
    const std::vector<SideEffect> calls = std::exchange(m_queued, {});
    for (const SideEffect effect : calls) {
        // The profile service may have been destroyed since the run was posted; the QPointer then
        // reads null and the remaining effects are dropped.
        if (!m_profiles)
            return;
        if (effect == SideEffect::ResetProfile)
            m_profiles->reset();
        else
            m_profiles->load(); // never fails; the task runs on its own
    }
}

} // namespace lykoro
