/*
 * Wraps the backend client's auth part as a QObject. The getters hold no state and read the
 * client's current session on every call, going session → user → email. The constructor's
 * connection turns every auth-state event into one changed() signal, which both QML properties use
 * as their notify signal. The code calls pass the address through normalizeEmail first.
 */
#include "auth_service.h"

#include "supabase_client.h"

namespace lykoro {

AuthService::AuthService(SupabaseClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
    // Every event, whatever its kind, is one notification.
    m_subscription = connect(&m_client.auth(), &AuthClient::authStateChanged, this,
        [this](AuthEvent) { Q_EMIT changed(); });
}

AuthService::~AuthService()
{
    dispose();
}

bool AuthService::isLoggedIn() const
{
    return session().has_value();
}

std::optional<AuthSession> AuthService::session() const
{
    return m_client.auth().currentSession();
}

std::optional<AuthUser> AuthService::user() const
{
    const auto current = session();
    if (!current)
        return std::nullopt;
    return current->user;
}

std::optional<QString> AuthService::email() const
{
    const auto current = user();
    if (!current)
        return std::nullopt;
    return current->email;
}

QString AuthService::normalizeEmail(const QString &email)
{
    return email.trimmed().toLower();
}

QCoro::Task<> AuthService::requestOtp(QString email)
{
    return m_client.auth().signInWithOtp(normalizeEmail(email));
}

QCoro::Task<> AuthService::verifyOtp(QString email, QString code)
{
    return m_client.auth().verifyOtp(normalizeEmail(email), code.trimmed());
}

QCoro::Task<> AuthService::signOut()
{
    return m_client.auth().signOut();
}

void AuthService::dispose()
{
    disconnect(m_subscription);
    // Clearing the handle after disconnecting lets the destructor call dispose() again after an
    // explicit dispose() without effect.
    m_subscription = {};
}

} // namespace lykoro
