#include "onboarding_screen.h"

#include "auth_service.h"
#include "controller_services.h"
#include "error.h"
#include "profile_service.h"

#include <QPointer>
#include <optional>

namespace lykoro {

OnboardingController::OnboardingController(QObject *parent)
    : QObject(parent)
{
}

OnboardingController::OnboardingController(ServiceRegistry &services, QObject *parent)
    : QObject(parent)
    , m_services(&services)
{
    readSignedInAs();
}

void OnboardingController::classBegin()
{
    if (m_services)
        return;
    m_services = registryOf(this);
    readSignedInAs();
}

void OnboardingController::readSignedInAs()
{
    if (!m_services || !m_services->has<AuthService>())
        return;
    const std::optional<QString> email = m_services->get<AuthService>().email();
    setSignedInAs(
        email && !email->isEmpty() ? QStringLiteral("Inloggad som ") + *email : QString());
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
    QString failureCode;
    try {
        // Held here: the claim below may run after this screen is gone.
        const QPointer<ProfileService> profiles
            = &requireRegistry(m_services).get<ProfileService>();
        const bool available = co_await profiles->isAvailable(name);
        if (!available) {
            if (!self)
                co_return;
            setBusy(false);
            setError(QStringLiteral("Namnet är upptaget — välj ett annat"));
            co_return;
        }
        // The claim goes ahead even if the screen went away during the check.
        if (!profiles)
            throw Error(QStringLiteral("appen avslutas"));
        co_await profiles->claim(name);
    } catch (const Error &e) {
        failure = e.text();
        failureCode = e.code();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // On success busy stays set: the gate replaces this screen.
    if (!failure || !self)
        co_return;
    setBusy(false);
    // The server has the last word on names: one the check above let through may still be
    // taken (a look-alike of another name, or one claimed meanwhile) or hold characters it
    // refuses (control or invisible ones). Both are said as plainly as a taken name.
    if (failureCode == QLatin1String("23505"))
        setError(QStringLiteral("Namnet är upptaget — välj ett annat"));
    else if (failureCode == QLatin1String("23514"))
        setError(QStringLiteral("Namnet har tecken som inte går att använda — välj ett annat"));
    else
        setError(QStringLiteral("Kunde inte spara: ") + *failure);
}

} // namespace lykoro
