#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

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

    // {base}/storage/v1/object/public/{bucket}/{path}, each path segment percent-encoded.
    // Formed without a request.
    QUrl publicUrl(const QString &bucket, const QString &path) const;

private:
    BackendRequest uploadRequest(const QString &bucket, const QString &path, QByteArray data,
        const QString &contentType, const QString &cacheControl, bool upsert) const;
    QString encodedObjectPath(const QString &bucket, const QString &path) const;

    SupabaseClient &m_client;
};

} // namespace lykoro
