#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace lykoro {

class ServiceRegistry;
class SceneState;

// Sign-in with a one-time code, in two steps: the address, then the code. It never navigates:
// once the code is accepted the session change makes the gate replace the screen.
class LoginController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY codeSentChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged)
    Q_PROPERTY(int maxCodeLength READ maxCodeLengthValue CONSTANT)

public:
    // The code field takes at most this many digits.
    static constexpr int maxCodeLength = 10;

    // Made by QML: the services come from the engine's registry.
    explicit LoginController(QObject *parent = nullptr);
    // Made by C++ with the services it uses.
    explicit LoginController(ServiceRegistry &services, QObject *parent = nullptr);

    int maxCodeLengthValue() const { return maxCodeLength; }

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString code() const { return m_code; }
    // Takes `text` as the code when acceptedCode() allows it; otherwise the code stays as it was.
    void setCode(const QString &text);
    bool codeSent() const { return m_codeSent; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString subtitle() const;

    // What the code field keeps of `text` (typed, or pasted from a mail): white space anywhere
    // is dropped, then only digits, at most maxCodeLength of them, are allowed. Nothing when the
    // rest is not that.
    static std::optional<QString> acceptedCode(const QString &text);

    // The two actions, started and left to run (Enter may start one while another runs).
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void verifyCode();
    // Back to the address step: the code and the error are cleared, the address kept.
    Q_INVOKABLE void changeEmail();

    // The same actions as tasks, for callers that wait for them.
    QCoro::Task<> sendCodeTask();
    QCoro::Task<> verifyCodeTask();

    void classBegin() override;
    void componentComplete() override { }

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void codeSentChanged();
    void busyChanged();
    void errorChanged();
    void subtitleChanged();

private:
    // Still pictures of the screen set its state directly.
    friend class SceneState;

    void setCodeSent(bool sent);
    void setBusy(bool busy);
    void setError(const QString &error);

    QPointer<ServiceRegistry> m_services;
    QString m_email;
    QString m_code;
    bool m_codeSent = false;
    bool m_busy = false;
    QString m_error;
};

} // namespace lykoro
