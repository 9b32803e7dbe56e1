#pragma once

#include <QLoggingCategory>

// The local server's logging category, lykoro.server. Only warnings and worse are written by
// default. Lines name the method, the path (never the query) and the status; never a header, a
// body, a token, a code or an address.
Q_DECLARE_LOGGING_CATEGORY(lcServer)
