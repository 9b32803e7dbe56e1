#pragma once

#include "session_store.h"

#include <QJsonObject>

namespace lykoro {

// Keeps every key in one JSON file that only its owner may read and write (mode 0600), inside a
// folder created owner-only when missing. Each write replaces the file atomically.
class FileSessionStore : public SessionStore {
public:
    // folder empty: the application's config folder (QStandardPaths::AppConfigLocation).
    explicit FileSessionStore(QString folder = {});

    QString filePath() const { return m_path; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QJsonObject load() const;
    void save(const QJsonObject &values) const;

    QString m_path;
};

} // namespace lykoro
