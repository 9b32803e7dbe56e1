#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// Sign-in with a one-time code, in two steps: the address, then the code. It never navigates:
// once the code is accepted the session change makes the gate replace the screen.
class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool codeSent READ codeSent WRITE setCodeSent NOTIFY codeSentChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY subtitleChanged)
    Q_PROPERTY(int maxCodeLength READ maxCodeLengthValue CONSTANT)

public:
    // The code field takes at most this many digits.
    static constexpr int maxCodeLength = 10;

    explicit LoginController(QObject *parent = nullptr);

    int maxCodeLengthValue() const { return maxCodeLength; }

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool codeSent() const { return m_codeSent; }
    void setCodeSent(bool sent);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    QString error() const { return m_error; }
    void setError(const QString &error);
    QString subtitle() const;

    // The two actions, started and left to run (Enter may start one while another runs).
    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void verifyCode();
    // Back to the address step: the code and the error are cleared, the address kept.
    Q_INVOKABLE void changeEmail();

    // The same actions as tasks, for callers that wait for them.
    QCoro::Task<> sendCodeTask();
    QCoro::Task<> verifyCodeTask();

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void codeSentChanged();
    void busyChanged();
    void errorChanged();
    void subtitleChanged();

private:
    QString m_email;
    QString m_code;
    bool m_codeSent = false;
    bool m_busy = false;
    QString m_error;
};

} // namespace lykoro
