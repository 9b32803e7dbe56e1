/*
 * Gives typed column access for backend rows held as JSON objects. Each RowReader getter fetches
 * the column with value() and checks its JSON kind. On a mismatch it calls fail(), which builds an
 * error naming the table, the column, the expected kind and a short rendering of what was found,
 * using described(), jsonKindName() and jsonTextForm(). Absent and null columns are treated alike
 * as missing. instantOrNow goes through jsonTextForm, so a value of any kind, not only text, is
 * tried as a date.
 */
#include "models/row_reader.h"

#include "error.h"
#include "models/iso_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

namespace lykoro {

namespace {

bool isMissing(const QJsonValue &value)
{
    // QJsonObject::value gives Undefined for an absent key and Null for a key holding JSON null.
    return value.isUndefined() || value.isNull();
}

// What was found, for an error text: the kind and, for short values, the value itself.
QString described(const QJsonValue &value)
{
    const QString kind = jsonKindName(value);
    if (isMissing(value))
        return kind;
    QString shown = jsonTextForm(value);
    // For example, a 100-character text shows its first 40 characters and then an ellipsis.
    if (shown.size() > 40)
        shown = shown.left(40) + QStringLiteral("…");
    // Only texts are quoted, so the message tells the text "true" apart from the boolean true.
    if (value.isString())
        shown = u'"' + shown + u'"';
    return kind + u' ' + shown;
}

} // namespace

QString jsonKindName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Array:
        return QStringLiteral("list");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    // Undefined breaks out of the switch and ends here as "nothing".
    return QStringLiteral("nothing");
}

QString jsonTextForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Integers arrive as 64-bit integers and keep every digit.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            return QString::number(value.toInteger());
        // The shortest form that reads back to the same double, so 0.1 is written "0.1" and not
        // with a long tail of digits.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        // Nested lists and objects come out as compact JSON, e.g. "[1,2]". This is what textList
        // gives for an element that is itself a list.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    // An absent value gives the empty text, which parseIsoDateTime rejects, so instantOrNow falls
    // back to the clock for a missing column.
    return {};
}

// The column is read again here so the message can show what was found. The function always
// throws, which is why the getters go on to use the value after calling it.
void RowReader::fail(const QString &column, const char *expected) const
{
    throw Error(QStringLiteral("Row of %1: column \"%2\" must be %3, found %4")
                    .arg(m_table, column, QLatin1String(expected), described(value(column))));
}

QString RowReader::requiredText(const QString &column) const
{
    const QJsonValue v = value(column);
    if (!v.isString())
        fail(column, "text");
    return v.toString();
}

std::optional<QString> RowReader::optionalText(const QString &column) const
{
    const QJsonValue v = value(column);
    if (isMissing(v))
        return std::nullopt;
    if (!v.isString())
        fail(column, "text or missing");
    return v.toString();
}

QString RowReader::textOr(const QString &column, const QString &fallback) const
{
    // A column present with the wrong kind still throws inside optionalText; only a missing one
    // gets the fallback.
    return optionalText(column).value_or(fallback);
}

std::optional<double> RowReader::optionalReal(const QString &column) const
{
    const QJsonValue v = value(column);
    if (isMissing(v))
        return std::nullopt;
    // In QJsonValue, isDouble holds for every JSON number, so both 3 and 3.5 pass and come back as
    // reals.
    if (!v.isDouble())
        fail(column, "a number or missing");
    return v.toDouble();
}

QStringList RowReader::textList(const QString &column) const
{
    const QJsonValue v = value(column);
    if (isMissing(v))
        return {};
    if (!v.isArray())
        fail(column, "a list or missing");
    const QJsonArray list = v.toArray();
    QStringList texts;
    texts.reserve(list.size());
    for (const QJsonValue &element : list)
        texts.append(jsonTextForm(element));
    return texts;
}

void RowReader::requireBoolOrMissing(const QString &column) const
{
    const QJsonValue v = value(column);
    if (!isMissing(v) && !v.isBool())
        fail(column, "a boolean or missing");
}

QDateTime RowReader::instantOrNow(const QString &column, const Clock &clock) const
{
    // A numeric column is tried through its text form. For example, 2025 becomes "2025", which the
    // pattern rejects because it needs a month and a day.
    if (const std::optional<QDateTime> parsed = parseIsoDateTime(jsonTextForm(value(column))))
        return *parsed;
    return currentUtc(clock);
}

} // namespace lykoro
