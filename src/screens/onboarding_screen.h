#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

class ServiceRegistry;
class SceneState;

// Claiming a display name for a signed-in user without a profile. It never navigates: the claim
// makes ProfileService announce the profile and the gate shows the feed.
class OnboardingController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString signedInAs READ signedInAs NOTIFY signedInAsChanged)
    Q_PROPERTY(int maxNameLength READ maxNameLengthValue CONSTANT)

public:
    // The name field takes at most this many characters.
    static constexpr int maxNameLength = 24;

    // Made by QML: the services come from the engine's registry.
    explicit OnboardingController(QObject *parent = nullptr);
    // Made by C++ with the services it uses.
    explicit OnboardingController(ServiceRegistry &services, QObject *parent = nullptr);

    int maxNameLengthValue() const { return maxNameLength; }

    QString name() const { return m_name; }
    void setName(const QString &name);
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    // "Inloggad som {email}", or empty when the session has no address.
    QString signedInAs() const { return m_signedInAs; }

    Q_INVOKABLE void save();
    QCoro::Task<> saveTask();

    void classBegin() override;
    void componentComplete() override { }

Q_SIGNALS:
    void nameChanged();
    void busyChanged();
    void errorChanged();
    void signedInAsChanged();

private:
    // Still pictures of the screen set its state directly.
    friend class SceneState;

    // Reads the signed-in address once, when the screen opens; it does not follow the session.
    void readSignedInAs();
    void setBusy(bool busy);
    void setError(const QString &error);
    void setSignedInAs(const QString &text);

    QPointer<ServiceRegistry> m_services;
    QString m_name;
    bool m_busy = false;
    QString m_error;
    QString m_signedInAs;
};

} // namespace lykoro
