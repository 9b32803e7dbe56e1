#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace lykoro {

// An asynchronous key-value store for the session and its companions (the sign-in code
// verifier). Values are secrets; implementations keep them away from other users.
class SessionStore {
public:
    virtual ~SessionStore();

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The store for this desktop: the secret service (through QtKeychain) when one runs on the
// session bus, otherwise a file only its owner may read in `folder` (the application's config
// folder when empty). The choice is made asynchronously on first use, so creating it never waits.
std::unique_ptr<SessionStore> makeSessionStore(
    const QString &serviceName = QStringLiteral("Lykoro"), const QString &folder = {});

} // namespace lykoro

#include "file_session_store.h"
#include "keychain_session_store.h"
