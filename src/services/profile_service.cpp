/*
 * Holds the signed-in user's profile row and status, read and written through the backend client's
 * profiles table, and announces every state change through changed() via setState. Two counters
 * let an awaited answer recognize it is stale: load() compares both the load and reset counts it
 * saw at its start, while claim() compares only the reset count. A QPointer taken before each
 * await guards against the service being destroyed meanwhile.
 */
#include "profile_service.h"

#include "error.h"
#include "logging.h"
#include "supabase_client.h"

#include <QJsonArray>
#include <QPointer>

namespace lykoro {

namespace {
const QString profilesTable = QStringLiteral("profiles");
} // namespace

ProfileService::ProfileService(SupabaseClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
}

ProfileService::~ProfileService() = default;

QString ProfileService::username() const
{
    return m_profile ? m_profile->username() : QString();
}

void ProfileService::setState(std::optional<Profile> profile, ProfileStatus status)
{
    m_profile = std::move(profile);
    m_status = status;
    Q_EMIT changed();
}

QCoro::Task<> ProfileService::load()
{
    // Taking a new number makes any load still awaiting its answer stale.
    const quint64 load = ++m_loads;
    const quint64 resets = m_resets;
    const auto user = m_client.auth().currentUser();
    // Without a signed-in user the status goes straight to Ready with no profile, skipping
    // Loading.
    if (!user) {
        setState(std::nullopt, ProfileStatus::Ready);
        co_return;
    }
    m_status = ProfileStatus::Loading;
    Q_EMIT changed();

    QPointer<ProfileService> self(this);
    std::optional<Profile> loaded;
    try {
        const std::optional<QJsonObject> row = co_await m_client.from(profilesTable)
                                                   .select()
                                                   .eq(QStringLiteral("id"), user->id)
                                                   .maybeSingle();
        if (row)
            loaded = Profile::fromMap(*row);
    } catch (const Error &error) {
        // Unreadable or unreachable: treated as no profile.
        qCWarning(lcProfile).noquote() << "The profile could not be loaded; going on without one:"
                                       << logging::described(error);
        loaded.reset();
    } catch (const std::exception &error) {
        qCWarning(lcProfile).noquote() << "The profile could not be loaded; going on without one:"
                                       << logging::redacted(QString::fromUtf8(error.what()));
        loaded.reset();
    }
    // Example: load A starts (m_loads 1), then load B starts (2); A's answer arrives with load 1
    // != 2 and is dropped, leaving B to set the state.
    if (!self || load != m_loads || resets != m_resets)
        co_return;
    setState(std::move(loaded), ProfileStatus::Ready);
}

QCoro::Task<bool> ProfileService::isAvailable(QString username)
{
    const QString name = username.trimmed();
    // The ilike filter compares without regard to letter case.
    const QJsonArray rows = co_await m_client.from(profilesTable)
                                .select(QStringLiteral("id,username"))
                                .ilike(QStringLiteral("username"), RestQuery::likeLiteral(name))
                                .get();
    // A '*' cannot be sent literally and travels as a one-character wildcard, so rows found for
    // such a name count only when their name really equals it.
    const bool exactCheck = name.contains(QLatin1Char('*'));
    // Without a '*' in the name, the first row found already means the name is taken; with one,
    // each row is checked until an exact match.
    for (const QJsonValue &row : rows) {
        if (!exactCheck)
            co_return false;
        if (RestQuery::matchesLiteral(
                row.toObject().value(QStringLiteral("username")).toString(), name))
            co_return false;
    }
    co_return true;
}

QCoro::Task<> ProfileService::claim(QString username)
{
    const auto user = m_client.auth().currentUser();
    if (!user)
        throw Error(QStringLiteral("Inte inloggad"));
    const QString name = username.trimmed();
    QJsonObject row;
    row.insert(QStringLiteral("id"), user->id);
    row.insert(QStringLiteral("username"), name);
    // An empty e-mail address is stored as JSON null rather than an empty string.
    row.insert(QStringLiteral("email"),
        user->email.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(user->email));
    QPointer<ProfileService> self(this);
    const quint64 resets = m_resets;
    const QJsonObject stored = co_await m_client.from(profilesTable).select().upsertSingle(row);
    Profile profile = Profile::fromMap(stored);
    // If a reset arrives meanwhile, the row is already written; only the in-memory state stays
    // cleared.
    if (!self || resets != m_resets)
        co_return;
    setState(std::move(profile), ProfileStatus::Ready);
}

void ProfileService::reset()
{
    ++m_resets;
    setState(std::nullopt, ProfileStatus::Unknown);
}

} // namespace lykoro
