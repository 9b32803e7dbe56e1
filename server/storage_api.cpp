#include "storage_api.h"

namespace lykoro::server {

QHttpServerResponse handleStorageRequest(const QHttpServerRequest &, ServerContext &)
{
    return QHttpServerResponse(QHttpServerResponse::StatusCode::NotImplemented);
}

} // namespace lykoro::server
