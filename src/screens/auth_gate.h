#pragma once

#include "profile_service.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace lykoro {

class AuthService;
class ServiceRegistry;

// Decides what the signed-in state calls for: the sign-in screen, the loading view, the
// name-claim screen or the feed. It follows AuthService and ProfileService and re-decides on
// every change. A decision that also needs the profile loaded or forgotten queues that call on
// the event loop, to run once the current event has been handled (never while deciding), since
// the call changes the service and so leads to another decision. Nothing waits for a frame, so
// a hidden or minimised window still loads the profile.
class AuthGateController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)

public:
    enum class Screen { Login, Loading, Onboarding, Feed };
    Q_ENUM(Screen)
    enum class SideEffect { None, LoadProfile, ResetProfile };
    Q_ENUM(SideEffect)

    struct Decision {
        Screen screen;
        SideEffect sideEffect;
        bool operator==(const Decision &) const = default;
    };

    // The gate's table.
    static Decision decide(bool signedIn, ProfileService::ProfileStatus status, bool hasProfile);

    // Made by QML: the services come from the engine's registry.
    explicit AuthGateController(QObject *parent = nullptr);
    // Made by C++ with the services it follows.
    explicit AuthGateController(ServiceRegistry &services, QObject *parent = nullptr);
    ~AuthGateController() override;

    Screen screen() const { return m_screen; }

    // Looks the services up and makes the first decision. Called by QML when the gate is
    // complete; C++ users call it directly. Without a registry (a preview of the gate) there is
    // nothing to follow and it stays on sign-in.
    void start();

    void classBegin() override;
    void componentComplete() override { start(); }

Q_SIGNALS:
    void screenChanged();

private:
    void redraw();
    void queue(SideEffect effect);
    void runQueued();

    QPointer<ServiceRegistry> m_services;
    QPointer<AuthService> m_auth;
    QPointer<ProfileService> m_profiles;
    Screen m_screen = Screen::Login;
    bool m_started = false;
    std::vector<SideEffect> m_queued; // in the order the decisions asked for them
    bool m_runScheduled = false;
};

} // namespace lykoro
