#include "login_screen.h"

#include "app_root.h"
#include "auth_service.h"
#include "error.h"

#include <QPointer>
#include <optional>

namespace lykoro {

namespace {
QString failureText(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->text();
    return QString::fromUtf8(e.what());
}
} // namespace

LoginController::LoginController(QObject *parent)
    : QObject(parent)
{
}

void LoginController::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
    if (m_codeSent)
        Q_EMIT subtitleChanged();
}

void LoginController::setCode(const QString &code)
{
    if (m_code == code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

void LoginController::setCodeSent(bool sent)
{
    if (m_codeSent == sent)
        return;
    m_codeSent = sent;
    Q_EMIT codeSentChanged();
    Q_EMIT subtitleChanged();
}

void LoginController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void LoginController::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

QString LoginController::subtitle() const
{
    if (m_codeSent)
        return QStringLiteral("Vi skickade en kod till ") + m_email.trimmed();
    return QStringLiteral("Dela dina upptäckter i natur och historia.\nLogga in med din e-post.");
}

void LoginController::sendCode()
{
    sendCodeTask();
}

void LoginController::verifyCode()
{
    verifyCodeTask();
}

void LoginController::changeEmail()
{
    setCodeSent(false);
    setCode(QString());
    setError(QString());
}

QCoro::Task<> LoginController::sendCodeTask()
{
    const QString address = m_email.trimmed();
    if (address.isEmpty() || !address.contains(QLatin1Char('@'))) {
        setError(QStringLiteral("Skriv en giltig e-postadress"));
        co_return;
    }
    setError(QString());
    setBusy(true);

    // The screen may be gone when the request ends; then nothing here is touched.
    const QPointer<LoginController> self(this);
    std::optional<QString> failure;
    try {
        co_await AppRoot::lookup<AuthService>().requestOtp(address);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    setBusy(false);
    if (failure) {
        setError(QStringLiteral("Kunde inte skicka kod: ") + *failure);
        co_return;
    }
    setCodeSent(true);
}

QCoro::Task<> LoginController::verifyCodeTask()
{
    const QString address = m_email.trimmed();
    const QString code = m_code.trimmed();
    if (code.size() < 4) {
        setError(QStringLiteral("Skriv hela koden från mailet"));
        co_return;
    }
    setError(QString());
    setBusy(true);

    const QPointer<LoginController> self(this);
    bool failed = false;
    try {
        co_await AppRoot::lookup<AuthService>().verifyOtp(address, code);
    } catch (const std::exception &) {
        failed = true;
    }
    // On success busy stays set: the gate replaces this screen.
    if (!failed || !self)
        co_return;
    setBusy(false);
    setError(QStringLiteral("Felaktig eller utgången kod"));
}

} // namespace lykoro
