/*
 * Stores each key as its own entry in the desktop secret service through QtKeychain jobs. Each
 * call builds one job for the store's service name and the key, starts it, and waits without
 * blocking until the job's finished signal. Then it turns the job's error into a result: an absent
 * value, or a thrown Error. serviceRunning is separate: it asks the D-Bus daemon whether a secret
 * service exists before the store is used.
 */
#include "keychain_session_store.h"

#include "error.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <memory>
#include <qt6keychain/keychain.h>

namespace lykoro {

namespace {

// The job is deleted with deleteLater rather than at once, because it may still be inside its own
// finished signal when the coroutine resumes.
struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    // Auto-delete is off, so the job survives finished and its error and data can still be read
    // after the wait.
    job->setAutoDelete(false);
    // With the insecure fallback turned off, a missing keychain shows up as a job error rather
    // than a silent fallback.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job *job)
{
    // The awaiter is made before start(), so the job's finished signal is already being listened
    // for when the job can emit it.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

// The well-known D-Bus name under which the desktop secret service registers.
const QString secretService = QStringLiteral("org.freedesktop.secrets");
// Each bus call waits at most one second, so serviceRunning returns within about two seconds even
// on an unresponsive bus.
constexpr int busTimeoutMs = 1000;

} // namespace

KeychainSessionStore::KeychainSessionStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainSessionStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    // A key never written is not an error: read returns an empty optional.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw Error(job->errorString());
    co_return job->textData();
}

QCoro::Task<> KeychainSessionStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw Error(job->errorString());
}

QCoro::Task<> KeychainSessionStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // Deleting an entry that does not exist counts as success, so remove can be called more than
    // once.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw Error(job->errorString());
}

QCoro::Task<bool> KeychainSessionStore::serviceRunning(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return false;
    // Running now, or started by the bus on first use.
    const QStringList methods{
        QStringLiteral("NameHasOwner"), QStringLiteral("ListActivatableNames")};
    // NameHasOwner is asked first and finds a running service; ListActivatableNames then finds one
    // the bus would start on demand.
    for (const QString &method : methods) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            method);
        if (method == QLatin1String("NameHasOwner"))
            call << secretService;
        const QDBusMessage reply = co_await bus.asyncCall(call, busTimeoutMs);
        // An error reply, a timeout or a reply without arguments moves on to the next question
        // instead of failing.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        const QVariant answer = reply.arguments().constFirst();
        // NameHasOwner answers with a bool; true means some client owns the secret service name
        // now.
        if (answer.typeId() == QMetaType::Bool && answer.toBool())
            co_return true;
        // ListActivatableNames answers with a list of names; for a bool answer the list is empty
        // and this check fails.
        if (answer.toStringList().contains(secretService))
            co_return true;
    }
    co_return false;
}

} // namespace lykoro
