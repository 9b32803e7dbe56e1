/*
 * Declares the exception thrown anywhere in request handling and caught in RestApi::handle, where
 * its status and four body fields become the response. Details and hint default to JSON null.
 */
#pragma once

#include <QHttpServerResponse>
#include <QJsonValue>
#include <QString>
#include <exception>

namespace lykoro::server {

// A refusal of the table service, answered as {code, message, details, hint}.
struct RestError : std::exception {
    RestError(int status, QString code, QString message, QJsonValue details = QJsonValue::Null,
        QJsonValue hint = QJsonValue::Null);
    // Returns a fixed text; callers read the fields instead.
    const char *what() const noexcept override { return "rest error"; }

    int status;
    QString code;
    QString message;
    QJsonValue details;
    QJsonValue hint;
};

QHttpServerResponse restErrorResponse(const RestError &error);

// Common refusals.
RestError unknownColumn(const QString &table, const QString &column); // 400 42703
RestError unknownPayloadColumn(const QString &table, const QString &column); // 400 PGRST204
RestError parseError(const QString &message, const QString &details); // 400 PGRST100
RestError invalidBody(const QString &details = {}); // 400 PGRST102
RestError rowLevelSecurity(const QString &table, bool anonymous, bool usingExpression = false);

} // namespace lykoro::server
