#pragma once

#include "server_context.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>

namespace lykoro::server {

// Everything under /storage/v1 for bucket "photos": uploads, removals and public object reads.
QHttpServerResponse handleStorageRequest(const QHttpServerRequest &request, ServerContext &context);

} // namespace lykoro::server
