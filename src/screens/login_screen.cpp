/*
 * Backs the two-step sign-in screen. setEmail and setCode hold the inputs; sendCodeTask asks the
 * auth service for a code and sets codeSent on success, and verifyCodeTask submits the address and
 * code. Both tasks check their input first, hold busy during the request and turn failures into
 * error text. Each checks a QPointer after the wait, because the screen can be destroyed
 * meanwhile. subtitle() depends on codeSent and the address, so a change to either can send
 * subtitleChanged.
 */
#include "login_screen.h"

#include "auth_service.h"
#include "controller_services.h"
#include "error.h"

#include <QPointer>
#include <optional>

namespace lykoro {

namespace {
QString failureText(const std::exception &e)
{
    // The app's own Error carries its text; any other exception falls back to what(), read as
    // UTF-8.
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->text();
    return QString::fromUtf8(e.what());
}
} // namespace

LoginController::LoginController(QObject *parent)
    : QObject(parent)
{
}

LoginController::LoginController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
}

void LoginController::classBegin()
{
    if (!m_services)
        m_services = registryOf(this);
}

void LoginController::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
    // The subtitle quotes the address only after a code was sent, so only then does editing the
    // address change it.
    if (m_codeSent)
        Q_EMIT subtitleChanged();
}

std::optional<QString> LoginController::acceptedCode(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    // For example, "12 34" gives "1234", "12a4" gives nothing, and eleven digits give nothing. An
    // empty or all-space text gives an empty code.
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        // Only ASCII digits: other scripts' digits are not what the mail holds.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        digits.append(c);
    }
    if (digits.size() > maxCodeLength)
        return std::nullopt;
    return digits;
}

void LoginController::setCode(const QString &text)
{
    const std::optional<QString> code = acceptedCode(text);
    // A rejected text leaves the old code in place, so a typed letter is simply not taken and no
    // signal is sent.
    if (!code || m_code == *code)
        return;
    m_code = *code;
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
    // The address is trimmed here, just as it is when the code is requested.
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
    // An empty text is accepted as an empty code, so this clears the field.
    setCode(QString());
    setError(QString());
}

QCoro::Task<> LoginController::sendCodeTask()
{
    const QString address = m_email.trimmed();
    // Only a rough check, made without a request: " a@b " passes as "a@b", while "ab" or an
    // all-space address fails.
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
        // Any std::exception thrown while getting the service or during the request ends as error
        // text rather than leaving the task.
        co_await requireRegistry(m_services).get<AuthService>().requestOtp(address);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    // busy is cleared on both outcomes before the result is shown.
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
    // A code of fewer than four characters is refused without a request. A rejected code always
    // shows the same fixed text, not the exception's message.
    if (code.size() < 4) {
        setError(QStringLiteral("Skriv hela koden från mailet"));
        co_return;
    }
    setError(QString());
    setBusy(true);

    const QPointer<LoginController> self(this);
    bool failed = false;
    try {
        co_await requireRegistry(m_services).get<AuthService>().verifyOtp(address, code);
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
