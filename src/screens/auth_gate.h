#pragma once

#include "profile_service.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace lykoro {

class AuthService;

// Decides what the signed-in state calls for: the sign-in screen, the loading view, the
// name-claim screen or the feed. It follows AuthService and ProfileService and re-decides on
// every change. A decision that also needs the profile loaded or forgotten queues that call for
// after the next frame has been drawn (never runs it while deciding), since the call changes
// the service and so leads to another decision.
class AuthGateController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)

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

    explicit AuthGateController(QObject *parent = nullptr);
    ~AuthGateController() override;

    Screen screen() const { return m_screen; }
    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);

    // Looks the services up and makes the first decision. Called by QML when the gate is
    // complete; C++ users call it directly.
    void start();

    void classBegin() override { }
    void componentComplete() override { start(); }

Q_SIGNALS:
    void screenChanged();
    void windowChanged();

private:
    void redraw();
    void queue(SideEffect effect);
    void runQueued();

    QPointer<AuthService> m_auth;
    QPointer<ProfileService> m_profiles;
    QPointer<QQuickWindow> m_window;
    Screen m_screen = Screen::Login;
    bool m_started = false;
    std::vector<SideEffect> m_queued; // in the order the decisions asked for them
    bool m_runScheduled = false;
};

} // namespace lykoro
