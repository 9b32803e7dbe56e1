#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <exception>

// The application's logging categories. Only warnings and worse are written by default; with
// verbose logging on, the debug lines of every lykoro.* category are written too.
//
// Log lines never carry a token, a sign-in code, an API key or an e-mail address: log paths
// without their query, no headers and no bodies of sign-in calls, and pass any text that came
// from elsewhere (a server's message, an exception) through redacted().
Q_DECLARE_LOGGING_CATEGORY(lcBackend) // lykoro.backend: HTTP requests to the backend
Q_DECLARE_LOGGING_CATEGORY(lcAuth) // lykoro.auth: sign-in, session restore and refresh
Q_DECLARE_LOGGING_CATEGORY(lcSession) // lykoro.session: where the session is kept
Q_DECLARE_LOGGING_CATEGORY(lcRealtime) // lykoro.realtime: the socket and its channels
Q_DECLARE_LOGGING_CATEGORY(lcLive) // lykoro.live: live lists and their reads
Q_DECLARE_LOGGING_CATEGORY(lcFeed) // lykoro.feed: posts, likes, comments
Q_DECLARE_LOGGING_CATEGORY(lcProfile) // lykoro.profile: the signed-in user's profile
Q_DECLARE_LOGGING_CATEGORY(lcStorage) // lykoro.storage: uploads, removals and prepared photos
Q_DECLARE_LOGGING_CATEGORY(lcStartup) // lykoro.startup: settings and start-up steps
Q_DECLARE_LOGGING_CATEGORY(lcUi) // lykoro.ui: screens and their controllers

namespace lykoro {
class Error;
}

namespace lykoro::logging {

// Turns the debug (and info) lines of every lykoro.* category on or off. Rules given in
// QT_LOGGING_RULES still win over this.
void setVerbose(bool on);

// An address as "a***@example.com": the first character of the local part and the domain.
QString maskedEmail(QStringView email);

// `text` with every e-mail address masked and every token-like run (a JWT, or a long run of
// key characters such as a refresh token or an API key) replaced by "[hidden]".
QString redacted(QStringView text);

// A failure for a log line: its status and code when the backend gave them, and its redacted
// text, e.g. "HTTP 400 refresh_token_not_found: Invalid Refresh Token".
QString described(const Error &error);
// Any caught failure the same way: an Error as above, anything else by its redacted text.
QString described(const std::exception &failure);

// Scheme, host, port and path of `url`: no user, query or fragment, which may carry secrets.
QString withoutQuery(const QUrl &url);

} // namespace lykoro::logging
