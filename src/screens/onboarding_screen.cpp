#include "onboarding_screen.h"

#include "app_root.h"
#include "auth_service.h"
#include "error.h"
#include "profile_service.h"

#include <QPointer>
#include <optional>

namespace lykoro {

OnboardingController::OnboardingController(QObject *parent)
    : QObject(parent)
{
    // The address is read once, when the screen opens; the screen does not follow the session.
    if (AppRoot::current()) {
        if (const std::optional<QString> email = AppRoot::lookup<AuthService>().email();
            email && !email->isEmpty())
            m_signedInAs = QStringLiteral("Inloggad som ") + *email;
    }
}

void OnboardingController::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

void OnboardingController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void OnboardingController::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void OnboardingController::setSignedInAs(const QString &text)
{
    if (m_signedInAs == text)
        return;
    m_signedInAs = text;
    Q_EMIT signedInAsChanged();
}

void OnboardingController::save()
{
    saveTask();
}

QCoro::Task<> OnboardingController::saveTask()
{
    const QString name = m_name.trimmed();
    if (name.size() < 3) {
        setError(QStringLiteral("Minst 3 tecken"));
        co_return;
    }
    setError(QString());
    setBusy(true);

    // The screen may be gone when a request ends; then nothing here is touched.
    const QPointer<OnboardingController> self(this);
    std::optional<QString> failure;
    try {
        const bool available = co_await AppRoot::lookup<ProfileService>().isAvailable(name);
        if (!available) {
            if (!self)
                co_return;
            setBusy(false);
            setError(QStringLiteral("Namnet är upptaget — välj ett annat"));
            co_return;
        }
        // The claim goes ahead even if the screen went away during the check.
        co_await AppRoot::lookup<ProfileService>().claim(name);
    } catch (const Error &e) {
        failure = e.text();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // On success busy stays set: the gate replaces this screen.
    if (!failure || !self)
        co_return;
    setBusy(false);
    setError(QStringLiteral("Kunde inte spara: ") + *failure);
}

} // namespace lykoro
