#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace lykoro {

class SupabaseClient;
struct BackendRequest;

// Object storage under /storage/v1.
class StorageClient {
public:
    explicit StorageClient(SupabaseClient &client);

    // POST /storage/v1/object/{bucket}/{path} with the bytes, their content type, the cache time
    // in seconds (sent as "max-age=<cacheControl>") and x-upsert. Throws lykoro::Error with the
    // server's message on failure.
    QCoro::Task<> upload(QString bucket, QString path, QByteArray data, QString contentType,
        QString cacheControl = QStringLiteral("3600"), bool upsert = true);

    // DELETE /storage/v1/object/{bucket} with {"prefixes": paths}. Returns the names the server
    // removed: objects that are missing or not the user's to remove are left out, not failures.
    // No paths: no request, nothing removed. Throws lykoro::Error with the server's message on
    // failure.
    QCoro::Task<QStringList> remove(QString bucket, QStringList paths);

    // {base}/storage/v1/object/public/{bucket}/{path}, each path segment percent-encoded.
    // Formed without a request.
    QUrl publicUrl(const QString &bucket, const QString &path) const;
    // The object name behind a public address of this client's backend and `bucket` (the
    // inverse of publicUrl); nothing for an address elsewhere, of another bucket, with a query
    // or fragment, or whose name could not be an object's (empty, "." or ".." segments).
    std::optional<QString> objectName(const QString &bucket, const QString &address) const;

private:
    BackendRequest uploadRequest(const QString &bucket, const QString &path, QByteArray data,
        const QString &contentType, const QString &cacheControl, bool upsert) const;
    BackendRequest removeRequest(const QString &bucket, const QStringList &paths) const;
    QString encodedObjectPath(const QString &bucket, const QString &path) const;

    SupabaseClient &m_client;
};

} // namespace lykoro
