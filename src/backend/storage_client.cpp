#include "storage_client.h"

#include "error.h"
#include "logging.h"
#include "supabase_client.h"

namespace lykoro {

StorageClient::StorageClient(SupabaseClient &client)
    : m_client(client)
{
}

QString StorageClient::encodedObjectPath(const QString &bucket, const QString &path) const
{
    QStringList segments;
    segments << QString::fromLatin1(QUrl::toPercentEncoding(bucket));
    // Leading, trailing and repeated slashes carry no name.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        segments << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return segments.join(QLatin1Char('/'));
}

BackendRequest StorageClient::uploadRequest(const QString &bucket, const QString &path,
    QByteArray data, const QString &contentType, const QString &cacheControl, bool upsert) const
{
    if (bucket.isEmpty() || path.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty())
        throw Error(QStringLiteral("An object needs a bucket and a name"));
    BackendRequest request;
    request.verb = "POST";
    request.path = QStringLiteral("/storage/v1/object/") + encodedObjectPath(bucket, path);
    request.headers = {
        {"x-upsert", upsert ? "true" : "false"},
        {"cache-control", "max-age=" + cacheControl.toUtf8()},
        {"content-type",
            contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType.toUtf8()},
    };
    request.body = std::move(data);
    return request;
}

QCoro::Task<> StorageClient::upload(QString bucket, QString path, QByteArray data,
    QString contentType, QString cacheControl, bool upsert)
{
    const qsizetype size = data.size();
    BackendRequest request
        = uploadRequest(bucket, path, std::move(data), contentType, cacheControl, upsert);
    const QString objectPath = request.path;
    std::optional<Error> failure;
    try {
        co_await m_client.send(std::move(request));
    } catch (const Error &error) {
        failure = error;
    }
    if (failure) {
        qCWarning(lcStorage).noquote() << "Upload of" << size << "bytes to" << objectPath
                                       << "failed:" << logging::described(*failure);
        throw *failure;
    }
    qCDebug(lcStorage).noquote() << "Uploaded" << size << "bytes to" << objectPath;
}

QUrl StorageClient::publicUrl(const QString &bucket, const QString &path) const
{
    QString base = m_client.baseUrl().toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(
        base + QStringLiteral("/storage/v1/object/public/") + encodedObjectPath(bucket, path),
        QUrl::TolerantMode);
}

} // namespace lykoro
