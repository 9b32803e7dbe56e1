/*
 * Provides a session store that chooses on first use between the secret service and an owner-only
 * file. makeSessionStore returns an AutoSessionStore at once. The first read, write or remove
 * awaits the check for a running service, builds the chosen store and forwards the call; every
 * later call goes straight to that store. Calls that arrive while the check is still running wait
 * for chosenReady instead of starting a second check.
 */
#include "session_store.h"

#include "logging.h"

#include <QCoro/QCoroSignal>
#include <QObject>

namespace lykoro {

SessionStore::~SessionStore() = default;

namespace {

// Picks the secret service or the file on first use, then hands every call to the one chosen.
class AutoSessionStore : public QObject, public SessionStore {
    Q_OBJECT

public:
    AutoSessionStore(QString serviceName, QString folder)
        : m_serviceName(std::move(serviceName))
        , m_folder(std::move(folder))
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        SessionStore *store = co_await chosen();
        co_return co_await store->read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        SessionStore *store = co_await chosen();
        co_await store->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override
    {
        SessionStore *store = co_await chosen();
        co_await store->remove(std::move(key));
    }

Q_SIGNALS:
    void chosenReady();

private:
    QCoro::Task<SessionStore *> chosen()
    {
        if (m_store)
            co_return m_store.get();
        // A second caller arriving mid-check waits here; without m_choosing it would probe again
        // and replace m_store under the first caller.
        if (m_choosing) {
            co_await qCoro(this, &AutoSessionStore::chosenReady);
            co_return m_store.get();
        }
        m_choosing = true;
        const bool keychain = co_await KeychainSessionStore::serviceRunning();
        if (keychain) {
            m_store = std::make_unique<KeychainSessionStore>(m_serviceName);
            qCDebug(lcSession) << "The session is kept by the secret service";
        } else {
            auto file = std::make_unique<FileSessionStore>(m_folder);
            qCDebug(lcSession).noquote()
                << "No secret service runs; the session is kept in" << file->filePath();
            m_store = std::move(file);
        }
        m_choosing = false;
        // Emitted only after m_store is set, so every waiting caller finds it filled when it
        // resumes.
        Q_EMIT chosenReady();
        co_return m_store.get();
    }

    QString m_serviceName;
    QString m_folder;
    std::unique_ptr<SessionStore> m_store;
    bool m_choosing = false;
};

} // namespace

std::unique_ptr<SessionStore> makeSessionStore(const QString &serviceName, const QString &folder)
{
    return std::make_unique<AutoSessionStore>(serviceName, folder);
}

} // namespace lykoro

#include "session_store.moc"
