#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace lykoro::server {

// What is known about one stored object besides its bytes.
struct StoredObject {
    QString id; // stays the same when the object is replaced
    QString name; // object name inside the bucket
    QString contentType;
    QString cacheControl; // as served, e.g. "max-age=3600" or "no-cache"
    qint64 size = 0;
    QByteArray etag; // hex MD5 of the bytes, without quotes
    QDateTime lastModified; // UTC
    QString dataFile; // file name of the bytes inside the store's folder
};

// The objects of one bucket as files in a folder. Each object is a metadata file plus a bytes
// file, both named after a hash of the object name (so names never become file-system paths).
// A new version's bytes are written to a new file first and the metadata file is then replaced
// atomically, so a failed or interrupted upload leaves the previous version (or nothing) intact.
class ObjectStore {
public:
    explicit ObjectStore(QString folder);

    enum class PutStatus { Created, Replaced, AlreadyExists, Failed };
    struct PutResult {
        PutStatus status = PutStatus::Failed;
        StoredObject object;
    };

    std::optional<StoredObject> find(const QString &name) const;
    // The bytes of an object found with find(); nothing when the file is gone or damaged.
    std::optional<QByteArray> read(const StoredObject &object) const;
    PutResult put(const QString &name, const QByteArray &bytes, const QString &contentType,
        const QString &cacheControl, bool replace);

    enum class RemoveStatus { Removed, Missing, Failed };
    struct RemoveResult {
        RemoveStatus status = RemoveStatus::Failed;
        StoredObject object; // what was removed
    };
    // Removes an object: its metadata first, so it is gone for readers at once, then its bytes.
    RemoveResult remove(const QString &name);

private:
    QString metaPath(const QString &name) const;
    QString m_folder;
};

} // namespace lykoro::server
