#pragma once

#include "server_context.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>

namespace lykoro::server {

// Everything under /storage/v1: uploads to bucket "photos" and public object reads.
QHttpServerResponse handleStorageRequest(const QHttpServerRequest &request, ServerContext &context);

} // namespace lykoro::server
