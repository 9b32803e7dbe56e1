#include "storage_api.h"

#include "server_log.h"
#include "storage_multipart.h"
#include "storage_names.h"
#include "storage_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

namespace lykoro::server {

namespace {

constexpr auto kBucket = "photos";
constexpr int kMaxHeaderValueLength = 255;

using StatusCode = QHttpServerResponder::StatusCode;

QHttpServerResponse jsonResponse(const QJsonObject &body, StatusCode status)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json; charset=utf-8"),
        QJsonDocument(body).toJson(QJsonDocument::Compact), status);
}

// Storage errors travel with HTTP 400 and the logical status as a string in the body.
QHttpServerResponse storageError(const char *statusCode, const char *code, const QString &error,
    const QString &message, StatusCode httpStatus = StatusCode::BadRequest)
{
    return jsonResponse(QJsonObject{{QLatin1String("statusCode"), QLatin1String(statusCode)},
                            {QLatin1String("code"), QLatin1String(code)},
                            {QLatin1String("error"), error}, {QLatin1String("message"), message}},
        httpStatus);
}

QHttpServerResponse bucketNotFound()
{
    return storageError("404", "NoSuchBucket", QStringLiteral("Bucket not found"),
        QStringLiteral("Bucket not found"));
}

QHttpServerResponse invalidKey(const QString &name)
{
    return storageError(
        "400", "InvalidKey", QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: ") + name);
}

QHttpServerResponse accessDenied()
{
    return storageError("403", "AccessDenied", QStringLiteral("Unauthorized"),
        QStringLiteral("new row violates row-level security policy"));
}

QHttpServerResponse routeNotFound(const QHttpServerRequest &request)
{
    return storageError("404", "NotFound", QStringLiteral("Not Found"),
        QStringLiteral("Route not found: ") + request.url().path(), StatusCode::NotFound);
}

bool isPrintableAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

QDateTime parseHttpDate(const QByteArray &value)
{
    QDateTime time = QLocale::c().toDateTime(
        QString::fromLatin1(value.trimmed()), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (time.isValid())
        time.setTimeZone(QTimeZone::utc());
    return time;
}

// True when an If-None-Match value names the given entity tag (weak comparison, "*" matches).
bool etagMatches(const QByteArray &ifNoneMatch, const QByteArray &etag)
{
    for (QByteArray candidate : ifNoneMatch.split(',')) {
        candidate = candidate.trimmed();
        if (candidate == "*")
            return true;
        if (candidate.startsWith("W/"))
            candidate = candidate.mid(2);
        if (candidate == '"' + etag + '"')
            return true;
    }
    return false;
}

ObjectStore storeFor(const ServerContext &context)
{
    return ObjectStore(context.dataDir + QLatin1String("/storage/") + QLatin1String(kBucket));
}

// "3600" means seconds and becomes "max-age=3600"; other values are kept as sent.
QString servedCacheControl(const QString &given)
{
    const QString value = given.trimmed();
    if (value.isEmpty())
        return QStringLiteral("no-cache");
    bool isNumber = false;
    value.toLongLong(&isNumber);
    if (isNumber && !value.startsWith(QLatin1Char('-')) && !value.startsWith(QLatin1Char('+')))
        return QStringLiteral("max-age=") + value;
    return value;
}

QHttpServerResponse serveObject(const QHttpServerRequest &request, const ServerContext &context,
    const QString &bucket, const QString &name)
{
    if (bucket != QLatin1String(kBucket))
        return bucketNotFound();
    const auto notFound = [] {
        return storageError(
            "404", "NoSuchKey", QStringLiteral("not_found"), QStringLiteral("Object not found"));
    };
    if (name.isNull() || !isValidObjectName(name))
        return notFound();

    const ObjectStore store = storeFor(context);
    const std::optional<StoredObject> object = store.find(name);
    if (!object)
        return notFound();

    const QByteArray quotedEtag = '"' + object->etag + '"';
    const auto addCommonHeaders = [&](QHttpServerResponse &response) {
        response.setHeader(QByteArrayLiteral("Cache-Control"), object->cacheControl.toLatin1());
        response.setHeader(QByteArrayLiteral("ETag"), quotedEtag);
        response.setHeader(QByteArrayLiteral("Last-Modified"), httpDate(object->lastModified));
        response.setHeader(QByteArrayLiteral("X-Robots-Tag"), QByteArrayLiteral("none"));
    };

    const QByteArray ifNoneMatch = request.value(QByteArrayLiteral("if-none-match"));
    bool notModified = false;
    if (!ifNoneMatch.isEmpty()) {
        notModified = etagMatches(ifNoneMatch, object->etag);
    } else {
        const QDateTime since
            = parseHttpDate(request.value(QByteArrayLiteral("if-modified-since")));
        // HTTP dates have whole seconds.
        notModified = since.isValid()
            && object->lastModified.toSecsSinceEpoch() <= since.toSecsSinceEpoch();
    }
    if (notModified) {
        QHttpServerResponse response(StatusCode::NotModified);
        addCommonHeaders(response);
        return response;
    }

    std::optional<QByteArray> bytes = store.read(*object);
    if (!bytes)
        return notFound();
    QByteArray contentType = object->contentType.toLatin1();
    if (contentType.isEmpty())
        contentType = QByteArrayLiteral("application/octet-stream");
    QHttpServerResponse response(std::move(contentType), std::move(*bytes), StatusCode::Ok);
    addCommonHeaders(response);
    return response;
}

QHttpServerResponse upload(const QHttpServerRequest &request, ServerContext &context,
    const QString &bucket, const QString &name, bool isUpdate)
{
    if (!context.identify)
        return storageError("500", "InternalError", QStringLiteral("Internal Server Error"),
            QStringLiteral("Server not ready"), StatusCode::InternalServerError);
    RequestIdentity identity = context.identify(request);
    switch (identity.problem) {
    case RequestIdentity::Problem::InvalidToken:
    case RequestIdentity::Problem::ExpiredToken:
        // Storage answers token problems in its own error form.
        return storageError("403", "InvalidJWT", QStringLiteral("Unauthorized"),
            identity.problemMessage.isEmpty()
                ? (identity.problem == RequestIdentity::Problem::ExpiredToken
                        ? QStringLiteral("jwt expired")
                        : QStringLiteral("invalid jwt"))
                : identity.problemMessage);
    case RequestIdentity::Problem::None:
    case RequestIdentity::Problem::MissingApiKey:
    case RequestIdentity::Problem::InvalidApiKey:
        break;
    }
    if (identity.failure)
        return std::move(*identity.failure); // the gateway's 401 for a missing or wrong key
    if (!identity.principal)
        return accessDenied();

    if (bucket != QLatin1String(kBucket))
        return bucketNotFound();
    if (name.isNull() || !isValidObjectName(name))
        return invalidKey(name);

    // Only signed-in users write, and only under their own folder "{userId}/...".
    const Principal &who = *identity.principal;
    if (!who.isUser() || who.userId.isEmpty() || name.section(QLatin1Char('/'), 0, 0) != who.userId
        || !name.contains(QLatin1Char('/')))
        return accessDenied();

    const QByteArray requestType = request.value(QByteArrayLiteral("content-type"));
    QByteArray bytes;
    QString contentType;
    QString cacheControl = QString::fromLatin1(request.value(QByteArrayLiteral("cache-control")));
    if (isMultipartFormData(requestType)) {
        std::optional<MultipartUpload> form = parseMultipartUpload(requestType, request.body());
        if (!form || !form->hasFile)
            return storageError("400", "InvalidRequest", QStringLiteral("InvalidRequest"),
                QStringLiteral("No content provided"));
        bytes = std::move(form->fileBytes);
        contentType = form->fields.value(
            QStringLiteral("contentType"), QString::fromLatin1(form->fileContentType));
        if (form->fields.contains(QStringLiteral("cacheControl")))
            cacheControl = form->fields.value(QStringLiteral("cacheControl"));
    } else {
        bytes = request.body();
        contentType = QString::fromLatin1(requestType);
    }

    if (bytes.size() > context.maxUploadBytes)
        return storageError("413", "EntityTooLarge", QStringLiteral("Payload too large"),
            QStringLiteral("The object exceeded the maximum allowed size"),
            StatusCode::PayloadTooLarge);
    if (bytes.isEmpty())
        return storageError("400", "InvalidRequest", QStringLiteral("InvalidRequest"),
            QStringLiteral("No content provided"));

    contentType = contentType.trimmed();
    if (contentType.isEmpty())
        contentType = QStringLiteral("application/octet-stream");
    if (contentType.size() > kMaxHeaderValueLength || !isPrintableAscii(contentType))
        return storageError("415", "InvalidMimeType", QStringLiteral("invalid_mime_type"),
            QStringLiteral("mime type is not supported"));
    cacheControl = servedCacheControl(cacheControl);
    if (cacheControl.size() > kMaxHeaderValueLength || !isPrintableAscii(cacheControl))
        return storageError("400", "InvalidRequest", QStringLiteral("InvalidRequest"),
            QStringLiteral("Invalid cache-control value"));

    // POST creates unless x-upsert is true; PUT always replaces (and creates a missing object).
    const bool replace = isUpdate
        || request.value(QByteArrayLiteral("x-upsert"))
                .trimmed()
                .compare("true", Qt::CaseInsensitive)
            == 0;
    ObjectStore store = storeFor(context);
    const ObjectStore::PutResult result
        = store.put(name, bytes, contentType, cacheControl, replace);
    switch (result.status) {
    case ObjectStore::PutStatus::AlreadyExists:
        return storageError("409", "ResourceAlreadyExists", QStringLiteral("Duplicate"),
            QStringLiteral("The resource already exists"));
    case ObjectStore::PutStatus::Failed:
        qCWarning(lcServer).noquote() << "An object could not be stored in bucket" << bucket;
        return storageError("500", "InternalError", QStringLiteral("Internal Server Error"),
            QStringLiteral("The object could not be stored"), StatusCode::InternalServerError);
    case ObjectStore::PutStatus::Created:
    case ObjectStore::PutStatus::Replaced:
        break;
    }
    return jsonResponse(
        QJsonObject{{QLatin1String("Id"), result.object.id},
            {QLatin1String("Key"), QString(QLatin1String(kBucket) + QLatin1Char('/') + name)}},
        StatusCode::Ok);
}

} // namespace

QHttpServerResponse handleStorageRequest(const QHttpServerRequest &request, ServerContext &context)
{
    // Work on the encoded path so that an encoded '/' or '.' is only decoded once, right before
    // the name is checked.
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toLatin1();
    static const QByteArray objectPrefix = QByteArrayLiteral("/storage/v1/object/");
    static const QByteArray publicPrefix = QByteArrayLiteral("public/");
    if (!path.startsWith(objectPrefix))
        return routeNotFound(request);
    QByteArray rest = path.mid(objectPrefix.size());
    const bool isPublic = rest.startsWith(publicPrefix);
    if (isPublic)
        rest = rest.mid(publicPrefix.size());

    const qsizetype slash = rest.indexOf('/');
    if (slash <= 0)
        return routeNotFound(request);
    const QString bucket = decodePathPart(rest.left(slash));
    const QString name = decodePathPart(rest.mid(slash + 1));

    const auto method = request.method();
    if (isPublic) {
        if (method == QHttpServerRequest::Method::Get)
            return serveObject(request, context, bucket, name);
        return routeNotFound(request);
    }
    if (method == QHttpServerRequest::Method::Post)
        return upload(request, context, bucket, name, false);
    if (method == QHttpServerRequest::Method::Put)
        return upload(request, context, bucket, name, true);
    return routeNotFound(request);
}

} // namespace lykoro::server
