#include "auth_gate.h"

#include "app_root.h"
#include "auth_service.h"

#include <QTimer>

namespace lykoro {

using Status = ProfileService::ProfileStatus;

AuthGateController::Decision AuthGateController::decide(
    bool signedIn, Status status, bool hasProfile)
{
    if (signedIn) {
        switch (status) {
        case Status::unknown:
            return {Screen::Loading, SideEffect::LoadProfile};
        case Status::loading:
            return {Screen::Loading, SideEffect::None};
        case Status::ready:
            return {hasProfile ? Screen::Feed : Screen::Onboarding, SideEffect::None};
        }
    }
    if (status == Status::unknown)
        return {Screen::Login, SideEffect::None};
    return {Screen::Login, SideEffect::ResetProfile};
}

AuthGateController::AuthGateController(QObject *parent)
    : QObject(parent)
{
}

AuthGateController::~AuthGateController() = default;

void AuthGateController::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
    // A call queued while no window was known waits for this window's next frame.
    if (m_window && m_runScheduled)
        m_window->update();
}

void AuthGateController::start()
{
    if (m_started)
        return;
    m_started = true;
    // Without a root (a preview of the gate) there is nothing to follow: it stays on sign-in.
    if (!AppRoot::current())
        return;
    m_auth = &AppRoot::lookup<AuthService>();
    m_profiles = &AppRoot::lookup<ProfileService>();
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
    if (m_window) {
        // Queued so that it runs on this thread once the frame is out, whichever thread the
        // scene graph renders on.
        connect(m_window, &QQuickWindow::frameSwapped, this, &AuthGateController::runQueued,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        m_window->update();
    } else {
        // No window (controller tests): after the current event has been handled.
        QTimer::singleShot(0, this, &AuthGateController::runQueued);
    }
}

void AuthGateController::runQueued()
{
    if (!m_runScheduled)
        return;
    m_runScheduled = false;
    const std::vector<SideEffect> calls = std::exchange(m_queued, {});
    for (const SideEffect effect : calls) {
        if (!m_profiles)
            return;
        if (effect == SideEffect::ResetProfile)
            m_profiles->reset();
        else
            m_profiles->load(); // never fails; the task runs on its own
    }
}

} // namespace lykoro
