/*
 * Converts Phoenix channel messages between their JSON text and PhoenixMessage, in the object form
 * of vsn 1.0.0 or the five-element array form of vsn 2.0.0. decodeFrame parses the text, takes the
 * five parts by array position or by object key, and fromParts checks them and sets the status.
 * encodeFrame writes a message with Qt's JSON writer. encodeChangeFrame builds the same text for a
 * change push by joining strings around a data text that encodeChangeData wrote once, so the row
 * data is serialised once however many frames carry it.
 */
#include "realtime_frame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace lykoro::server {

namespace {

// A ref may be absent, null, a string or a number; an array, object or bool makes the whole frame
// unreadable.
bool isRef(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined() || value.isString() || value.isDouble();
}

// An absent object key becomes an explicit null, so later replies carry null rather than a missing
// value.
QJsonValue normalisedRef(const QJsonValue &value)
{
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

DecodedFrame fromParts(const QJsonValue &joinRef, const QJsonValue &ref, const QJsonValue &topic,
    const QJsonValue &event, const QJsonValue &payload)
{
    DecodedFrame frame;
    // Without usable refs and a non-empty topic and event, the default Unreadable status is
    // returned.
    if (!isRef(joinRef) || !isRef(ref) || !topic.isString() || !event.isString()
        || topic.toString().isEmpty() || event.toString().isEmpty())
        return frame;
    frame.message.joinRef = normalisedRef(joinRef);
    frame.message.ref = normalisedRef(ref);
    frame.message.topic = topic.toString();
    frame.message.event = event.toString();
    // The message is filled in before the payload check, so a BadPayload result still carries the
    // refs and topic needed to answer with an error.
    if (!payload.isObject()) {
        frame.status = DecodedFrame::Status::BadPayload;
        return frame;
    }
    frame.message.payload = payload.toObject();
    frame.status = DecodedFrame::Status::Ok;
    return frame;
}

} // namespace

std::optional<FrameVersion> frameVersionFromVsn(const QString &vsn)
{
    // Any other string, such as "3.0.0", gives no version.
    if (vsn.isEmpty() || vsn == QLatin1String("1.0.0"))
        return FrameVersion::V1;
    if (vsn == QLatin1String("2.0.0"))
        return FrameVersion::V2;
    return std::nullopt;
}

DecodedFrame decodeFrame(const QString &text, FrameVersion version)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    if (version == FrameVersion::V2) {
        if (!document.isArray())
            return {};
        const QJsonArray parts = document.array();
        // Exactly five parts are needed; a four-element array is Unreadable.
        if (parts.size() != 5)
            return {};
        return fromParts(parts.at(0), parts.at(1), parts.at(2), parts.at(3), parts.at(4));
    }
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    // Missing keys come back undefined, which fromParts accepts for the refs.
    return fromParts(object.value(QLatin1String("join_ref")), object.value(QLatin1String("ref")),
        object.value(QLatin1String("topic")), object.value(QLatin1String("event")),
        object.value(QLatin1String("payload")));
}

QString encodeFrame(const PhoenixMessage &message, FrameVersion version)
{
    QJsonDocument document;
    if (version == FrameVersion::V2) {
        document = QJsonDocument(QJsonArray{
            message.joinRef, message.ref, message.topic, message.event, message.payload});
    } else {
        document = QJsonDocument(QJsonObject{{QLatin1String("topic"), message.topic},
            {QLatin1String("event"), message.event}, {QLatin1String("payload"), message.payload},
            {QLatin1String("ref"), message.ref}});
    }
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString encodeChangeData(const QJsonObject &data)
{
    return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

QString encodeChangeFrame(
    const QString &topic, const QList<qint64> &ids, const QString &dataText, FrameVersion version)
{
    // The topic as a JSON string: Qt's writer escapes it, the brackets of ["..."] come off.
    QString topicText
        = QString::fromUtf8(QJsonDocument(QJsonArray{topic}).toJson(QJsonDocument::Compact));
    // Drops the first and last character: ["a\"b"] becomes "a\"b" with its escape kept.
    topicText = topicText.mid(1, topicText.size() - 2);
    QString idsText;
    for (qint64 id : ids) {
        if (!idsText.isEmpty())
            idsText += QLatin1Char(',');
        idsText += QString::number(id);
    }
    // Keys in the order Qt's writer gives them (sorted), so both encoders agree to the byte.
    const QString payload = QStringLiteral("{\"data\":") + dataText + QStringLiteral(",\"ids\":[")
        + idsText + QStringLiteral("]}");
    // Server pushes carry null as both join_ref and ref, e.g. ids {3,7} give
    // [null,null,"realtime:x","postgres_changes",{"data":...,"ids":[3,7]}].
    if (version == FrameVersion::V2)
        return QStringLiteral("[null,null,") + topicText + QStringLiteral(",\"postgres_changes\",")
            + payload + QLatin1Char(']');
    return QStringLiteral("{\"event\":\"postgres_changes\",\"payload\":") + payload
        + QStringLiteral(",\"ref\":null,\"topic\":") + topicText + QLatin1Char('}');
}

} // namespace lykoro::server
