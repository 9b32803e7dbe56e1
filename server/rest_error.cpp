/*
 * Builds error values for the table service and turns them into JSON responses. restErrorResponse
 * writes the four fields as an object under the error's status and repeats the code in a
 * Proxy-Status header. Each helper fixes the status and code for one common refusal, so throw
 * sites only supply names and text.
 */
#include "rest_error.h"

#include "http_util.h"

#include <QJsonObject>

namespace lykoro::server {

RestError::RestError(int status, QString code, QString message, QJsonValue details, QJsonValue hint)
    : status(status)
    , code(std::move(code))
    , message(std::move(message))
    , details(std::move(details))
    , hint(std::move(hint))
{
}

QHttpServerResponse restErrorResponse(const RestError &error)
{
    const QJsonObject body{{QStringLiteral("code"), error.code},
        {QStringLiteral("message"), error.message}, {QStringLiteral("details"), error.details},
        {QStringLiteral("hint"), error.hint}};
    QHttpServerResponse response = jsonResponse(body, error.status);
    // The code is repeated here so it can be read without parsing the body.
    response.addHeader("Proxy-Status", "PostgREST; error=" + error.code.toUtf8());
    return response;
}

RestError unknownColumn(const QString &table, const QString &column)
{
    return RestError(400, QStringLiteral("42703"),
        QStringLiteral("column %1.%2 does not exist").arg(table, column));
}

RestError unknownPayloadColumn(const QString &table, const QString &column)
{
    return RestError(400, QStringLiteral("PGRST204"),
        QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
            .arg(column, table));
}

RestError parseError(const QString &message, const QString &details)
{
    return RestError(400, QStringLiteral("PGRST100"), message, details);
}

RestError invalidBody(const QString &details)
{
    // Empty details become JSON null rather than an empty string.
    return RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"),
        details.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(details));
}

RestError rowLevelSecurity(const QString &table, bool anonymous, bool usingExpression)
{
    const QString message = usingExpression
        ? QStringLiteral(
            "new row violates row-level security policy (USING expression) for table \"%1\"")
        : QStringLiteral("new row violates row-level security policy for table \"%1\"");
    // An anonymous caller gets 401 and a signed-in one 403, under the same code.
    return RestError(anonymous ? 401 : 403, QStringLiteral("42501"), message.arg(table));
}

} // namespace lykoro::server
