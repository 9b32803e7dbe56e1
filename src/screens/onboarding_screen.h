#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// Claiming a display name for a signed-in user without a profile. It never navigates: the claim
// makes ProfileService announce the profile and the gate shows the feed.
class OnboardingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QString signedInAs READ signedInAs WRITE setSignedInAs NOTIFY signedInAsChanged)
    Q_PROPERTY(int maxNameLength READ maxNameLengthValue CONSTANT)

public:
    // The name field takes at most this many characters.
    static constexpr int maxNameLength = 24;

    explicit OnboardingController(QObject *parent = nullptr);

    int maxNameLengthValue() const { return maxNameLength; }

    QString name() const { return m_name; }
    void setName(const QString &name);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    QString error() const { return m_error; }
    void setError(const QString &error);
    // "Inloggad som {email}", or empty when the session has no address.
    QString signedInAs() const { return m_signedInAs; }
    void setSignedInAs(const QString &text);

    Q_INVOKABLE void save();
    QCoro::Task<> saveTask();

Q_SIGNALS:
    void nameChanged();
    void busyChanged();
    void errorChanged();
    void signedInAsChanged();

private:
    QString m_name;
    bool m_busy = false;
    QString m_error;
    QString m_signedInAs;
};

} // namespace lykoro
