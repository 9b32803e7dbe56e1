/*
 * Talks to the backend's object storage through the client's send coroutine. Private helpers build
 * each upload and removal as a BackendRequest; the request is then sent and logged, and any Error
 * is rethrown to the caller. Object paths are split on '/' and each segment is percent-encoded on
 * its own, for requests and public addresses alike. objectName reverses publicUrl: an address must
 * share the base's scheme, host, user info and port and lie under the bucket's public prefix.
 */
#include "storage_client.h"

#include "error.h"
#include "logging.h"
#include "supabase_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace lykoro {

StorageClient::StorageClient(SupabaseClient &client)
    : m_client(client)
{
}

// Example: bucket "my files" and path "/a//b c.png" give "my%20files/a/b%20c.png".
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
    // A path such as "/" or "//" has no name segment and is refused before any request is made.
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
    // The size and the object path are read before the data and the request are moved away,
    // because the log lines need them.
    const qsizetype size = data.size();
    BackendRequest request
        = uploadRequest(bucket, path, std::move(data), contentType, cacheControl, upsert);
    const QString objectPath = request.path;
    // The failure is kept outside the catch so it can be logged with its description and then
    // rethrown unchanged.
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

BackendRequest StorageClient::removeRequest(const QString &bucket, const QStringList &paths) const
{
    if (bucket.isEmpty())
        throw Error(QStringLiteral("Objects are removed from a named bucket"));
    BackendRequest request;
    request.verb = "DELETE";
    request.path = QStringLiteral("/storage/v1/object/")
        + QString::fromLatin1(QUrl::toPercentEncoding(bucket));
    request.headers = {{"content-type", "application/json"}};
    // Example: paths {"a/b.png"} give the body {"prefixes":["a/b.png"]}. Unlike uploads, the paths
    // are sent as given, not split or encoded.
    const QJsonObject body{{QStringLiteral("prefixes"), QJsonArray::fromStringList(paths)}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

QCoro::Task<QStringList> StorageClient::remove(QString bucket, QStringList paths)
{
    if (paths.isEmpty())
        co_return QStringList();
    BackendRequest request = removeRequest(bucket, paths);
    const QString bucketPath = request.path;
    std::optional<Error> failure;
    BackendReply reply;
    try {
        reply = co_await m_client.send(std::move(request));
    } catch (const Error &error) {
        failure = error;
    }
    if (failure) {
        qCWarning(lcStorage).noquote() << "Removal of" << paths.size() << "objects from"
                                       << bucketPath << "failed:" << logging::described(*failure);
        throw *failure;
    }
    const QJsonDocument answer = QJsonDocument::fromJson(reply.body);
    if (!answer.isArray())
        throw Error(QStringLiteral("Unreadable answer from the server to a removal"));
    QStringList removed;
    // Entries without a name are skipped, so the result may be shorter than paths.
    for (const QJsonValue &object : answer.array()) {
        const QString name = object.toObject().value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            removed << name;
    }
    qCDebug(lcStorage).noquote() << "Removed" << removed.size() << "of" << paths.size()
                                 << "objects from" << bucketPath;
    co_return removed;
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

namespace {

// The percent-decoded segments of an encoded path ("/a/b%20c" -> "a", "b c"); nothing when a
// segment is not UTF-8.
std::optional<QStringList> decodedSegments(const QString &encodedPath)
{
    QStringList segments;
    const QStringList parts = encodedPath.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Only the empty part before the leading '/' is skipped. Empty parts from "//" or a
        // trailing '/' stay as empty segments, so objectName can refuse them.
        if (i == 0 && parts.at(i).isEmpty())
            continue; // the leading '/'
        // A fresh decoder for each segment confines hasError to that segment.
        auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString segment = toUtf16(QByteArray::fromPercentEncoding(parts.at(i).toLatin1()));
        if (toUtf16.hasError())
            return std::nullopt;
        segments << segment;
    }
    return segments;
}

} // namespace

std::optional<QString> StorageClient::objectName(
    const QString &bucket, const QString &address) const
{
    const QUrl base = m_client.baseUrl();
    const QUrl url(address, QUrl::StrictMode);
    if (bucket.isEmpty() || !url.isValid() || url.isRelative() || url.hasQuery()
        || url.hasFragment() || url.scheme() != base.scheme() || url.host() != base.host()
        || url.userInfo() != base.userInfo())
        return std::nullopt;
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port(defaultPort) != base.port(defaultPort))
        return std::nullopt;

    std::optional<QStringList> basePath = decodedSegments(base.path(QUrl::FullyEncoded));
    const std::optional<QStringList> path = decodedSegments(url.path(QUrl::FullyEncoded));
    if (!basePath || !path)
        return std::nullopt;
    while (!basePath->isEmpty() && basePath->last().isEmpty())
        basePath->removeLast(); // "http://host/" and "http://host" are the same base
    const QStringList prefix = *basePath
        + QStringList{QStringLiteral("storage"), QStringLiteral("v1"), QStringLiteral("object"),
            QStringLiteral("public"), bucket};
    // At least one segment must follow the bucket; an address that names only the bucket is
    // refused.
    if (path->size() <= prefix.size() || path->mid(0, prefix.size()) != prefix)
        return std::nullopt;
    const QStringList name = path->mid(prefix.size());
    for (const QString &segment : name) {
        // A '/' inside a decoded segment comes from an encoded %2F and would change the name's
        // structure, so it is refused.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QLatin1Char('/')))
            return std::nullopt;
    }
    return name.join(QLatin1Char('/'));
}

} // namespace lykoro
