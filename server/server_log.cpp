/*
 * Defines the category the header declares; QtWarningMsg sets its default threshold.
 */
#include "server_log.h"

Q_LOGGING_CATEGORY(lcServer, "lykoro.server", QtWarningMsg)
