/*
 * Keeps every stored key in one JSON object in a single file at m_path. read, write and remove all
 * go through load, which parses the whole file on every call, so nothing is cached between calls.
 * write and remove change one key and hand the whole object to save, which rewrites the file. load
 * turns a missing, unreadable or damaged file into an empty object. save throws Error when the
 * folder or file cannot be created, protected or committed.
 */
#include "file_session_store.h"

#include "error.h"
#include "logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace lykoro {

namespace {
const QString fileName = QStringLiteral("session.json");
// Read and write for the owner only; save adds the owner's execute bit for a folder it creates, so
// the folder can be entered.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

FileSessionStore::FileSessionStore(QString folder)
{
    // An empty folder falls back to the config location, so the file always ends up at
    // <folder>/session.json.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    m_path = QDir(folder).filePath(fileName);
}

QJsonObject FileSessionStore::load() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that does not exist is the normal first-run case and stays silent; only a file
        // that exists but cannot be opened is logged.
        if (file.exists())
            qCWarning(lcSession).noquote()
                << "The session file" << m_path << "cannot be read:" << file.errorString();
        return {};
    }
    // A damaged file holds nothing usable; the next write replaces it.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject())
        qCWarning(lcSession).noquote() << "The session file" << m_path << "is damaged ("
                                       << error.errorString() << "); its content is ignored";
    // For a damaged file or a top-level array, object() is empty, so every key reads as missing.
    return doc.object();
}

void FileSessionStore::save(const QJsonObject &values) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    QDir dir(folder);
    if (!dir.exists()) {
        // mkpath creates any missing parent folders too, but only the last folder gets the
        // owner-only mode.
        if (!QDir().mkpath(folder))
            throw Error(QStringLiteral("Cannot create the folder %1").arg(folder));
        if (!QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner))
            qCWarning(lcSession).noquote()
                << "The session folder" << folder << "could not be made private";
    }
    // QSaveFile writes a temporary file and renames it on commit, so readers see either the old
    // content or the new content, never half a file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString()));
    // The owner-only mode is set on the new file before any content is written to it.
    if (!file.setPermissions(ownerOnly)) {
        // cancelWriting discards the temporary file, so the old session file stays as it was.
        file.cancelWriting();
        throw Error(QStringLiteral("Cannot protect %1").arg(m_path));
    }
    file.write(QJsonDocument(values).toJson(QJsonDocument::Compact));
    if (!file.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString()));
}

QCoro::Task<std::optional<QString>> FileSessionStore::read(QString key)
{
    const QJsonValue value = load().value(key);
    // A key that is missing or holds a non-string value reads as absent.
    if (!value.isString())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<> FileSessionStore::write(QString key, QString value)
{
    // When the file is damaged, load returns an empty object, so this write leaves only the one
    // key in the file.
    QJsonObject values = load();
    values.insert(key, value);
    save(values);
    co_return;
}

QCoro::Task<> FileSessionStore::remove(QString key)
{
    QJsonObject values = load();
    // Removing a missing key does not rewrite the file, so the call works even where nothing could
    // be written.
    if (!values.contains(key))
        co_return;
    values.remove(key);
    save(values);
}

} // namespace lykoro
