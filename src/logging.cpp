/*
 * Defines the app's log categories, which show only warnings and worse until verbose mode turns on
 * debug and info for all of them. The helpers turn text into a form fit for logs: e-mail addresses
 * are masked first, then long runs that mix letters and digits become "[hidden]". Errors and URLs
 * are written through these helpers or with their query parts removed.
 */
#include "logging.h"

#include "error.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcBackend, "lykoro.backend", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAuth, "lykoro.auth", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "lykoro.session", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRealtime, "lykoro.realtime", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLive, "lykoro.live", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFeed, "lykoro.feed", QtWarningMsg)
Q_LOGGING_CATEGORY(lcProfile, "lykoro.profile", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStorage, "lykoro.storage", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStartup, "lykoro.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "lykoro.ui", QtWarningMsg)

namespace lykoro::logging {

namespace {

const QRegularExpression &emailPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("[^\\s@<>()\\[\\]\"',;:]+@[^\\s@<>()\\[\\]\"',;:]+"));
    return pattern;
}

// A JWT (three dot-separated parts) or one long run of key characters.
const QRegularExpression &tokenPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("[A-Za-z0-9_\\-]{16,}(?:\\.[A-Za-z0-9_\\-]+){0,2}"));
    return pattern;
}

// Long words are not secrets: a run counts as a token only when it mixes letters and digits.
bool looksLikeToken(QStringView run)
{
    bool letter = false;
    bool digit = false;
    for (const QChar c : run) {
        letter = letter || c.isLetter();
        digit = digit || c.isDigit();
    }
    return letter && digit;
}

} // namespace

void setVerbose(bool on)
{
    // An empty rule set drops the earlier rules, so every category goes back to its warning
    // default.
    QLoggingCategory::setFilterRules(
        on ? QStringLiteral("lykoro.*.debug=true\nlykoro.*.info=true") : QString());
}

QString maskedEmail(QStringView email)
{
    // The last '@' splits the address. With no '@' (index −1), or an '@' in first place, all of it
    // becomes "***"; "ab@cd" gives "a***@cd".
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return QStringLiteral("***");
    return email.left(1).toString() + QStringLiteral("***") + email.mid(at).toString();
}

QString redacted(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    const QString source = text.toString();
    // Addresses first: their local part could otherwise be taken for a token and half-hidden.
    QRegularExpressionMatchIterator emails = emailPattern().globalMatch(source);
    while (emails.hasNext()) {
        const QRegularExpressionMatch match = emails.next();
        out += QStringView(source).mid(done, match.capturedStart() - done);
        out += maskedEmail(match.capturedView());
        done = match.capturedEnd();
    }
    out += QStringView(source).mid(done);

    QString result;
    result.reserve(out.size());
    done = 0;
    // The second pass runs over the text with addresses already masked. A run of sixteen or more
    // key characters, with up to two dot-joined parts after it, is hidden only when it mixes
    // letters and digits: "abcdefghijklmnop" stays, while "abc123def456ghi789" becomes "[hidden]".
    QRegularExpressionMatchIterator tokens = tokenPattern().globalMatch(out);
    while (tokens.hasNext()) {
        const QRegularExpressionMatch match = tokens.next();
        if (!looksLikeToken(match.capturedView()))
            continue;
        result += QStringView(out).mid(done, match.capturedStart() - done);
        result += QStringLiteral("[hidden]");
        done = match.capturedEnd();
    }
    result += QStringView(out).mid(done);
    return result;
}

QString described(const Error &error)
{
    QString head;
    // Status 401 with code "bad_jwt" and text "expired" gives "HTTP 401 bad_jwt: expired"; status
    // 0 and no code gives just the text. The code and text both go through redaction.
    if (error.status() > 0)
        head = QStringLiteral("HTTP %1").arg(error.status());
    if (!error.code().isEmpty())
        head += (head.isEmpty() ? QString() : QStringLiteral(" ")) + redacted(error.code());
    const QString text = redacted(error.text());
    return head.isEmpty() ? text : head + QStringLiteral(": ") + text;
}

QString described(const std::exception &failure)
{
    // Errors of the app's own type keep their status and code; any other exception is described
    // only by its what() text.
    if (const auto *error = dynamic_cast<const Error *>(&failure))
        return described(*error);
    return redacted(QString::fromUtf8(failure.what()));
}

QString withoutQuery(const QUrl &url)
{
    // Keeps the scheme, host, port and path, and drops the user info, query and fragment.
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

} // namespace lykoro::logging
