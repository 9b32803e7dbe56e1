/*
 * Converts Phoenix channel messages to and from text frames. encode writes a Message as a
 * five-element array (V2) or as an object (V1). decode accepts either form and checks the shape
 * and the types of every field. readRef and refValue share one convention: an absent ref is JSON
 * null on the wire and an empty optional in a Message.
 */
#include "phoenix_frame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace lykoro::phoenix {

namespace {

QJsonValue refValue(const std::optional<QString> &ref)
{
    // An absent ref is written as null, which the server takes as "no ref" (heartbeats, for
    // example).
    return ref ? QJsonValue(*ref) : QJsonValue(QJsonValue::Null);
}

// A ref as the server may send it: text, a whole number, or null. Anything else is malformed.
bool readRef(const QJsonValue &value, std::optional<QString> &out)
{
    switch (value.type()) {
    case QJsonValue::Null:
    // Undefined arises when a V1 object lacks the key, for example join_ref, and is treated the
    // same as null.
    case QJsonValue::Undefined:
        out.reset();
        return true;
    case QJsonValue::String:
        out = value.toString();
        return true;
    case QJsonValue::Double: {
        // Outside the 64-bit range the conversion below is undefined: such a ref is malformed.
        const double d = value.toDouble();
        // NaN and infinities fail the range test, and fractions fail the round-trip test: 7.0
        // becomes "7", 7.5 and 1e19 are rejected.
        if (!(d >= -0x1p63 && d < 0x1p63) || d != double(qint64(d)))
            return false;
        // A number ref becomes its decimal text, so it compares equal to the string refs this
        // client sends.
        out = QString::number(qint64(d));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

QString versionString(Encoding encoding)
{
    return encoding == Encoding::V2 ? QStringLiteral("2.0.0") : QStringLiteral("1.0.0");
}

QString encode(const Message &message, Encoding encoding)
{
    QJsonDocument doc;
    if (encoding == Encoding::V2) {
        // The V2 order is fixed: join_ref, ref, topic, event, payload.
        doc.setArray(QJsonArray{refValue(message.joinRef), refValue(message.ref), message.topic,
            message.event, message.payload});
    } else {
        QJsonObject object{{QStringLiteral("topic"), message.topic},
            {QStringLiteral("event"), message.event}, {QStringLiteral("payload"), message.payload},
            {QStringLiteral("ref"), refValue(message.ref)}};
        // In V1, join_ref is omitted when absent, while ref is always present, as null if needed.
        if (message.joinRef)
            object.insert(QStringLiteral("join_ref"), *message.joinRef);
        doc.setObject(object);
    }
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

std::optional<Message> decode(QStringView text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Any parse error rejects the frame, even when part of it would have parsed.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;

    QJsonValue joinRef, ref, topic, event, payload;
    if (doc.isArray()) {
        const QJsonArray array = doc.array();
        // A V2 array needs exactly five elements; four or six are rejected.
        if (array.size() != 5)
            return std::nullopt;
        joinRef = array.at(0);
        ref = array.at(1);
        topic = array.at(2);
        event = array.at(3);
        payload = array.at(4);
    } else if (doc.isObject()) {
        const QJsonObject object = doc.object();
        // In a V1 object, missing keys give Undefined, so a missing ref reads as absent and a
        // missing topic fails the text check below.
        joinRef = object.value(QStringLiteral("join_ref"));
        ref = object.value(QStringLiteral("ref"));
        topic = object.value(QStringLiteral("topic"));
        event = object.value(QStringLiteral("event"));
        payload = object.value(QStringLiteral("payload"));
    } else {
        return std::nullopt;
    }

    // Non-object payloads, including null, are rejected, so every accepted message has an object
    // payload.
    if (!topic.isString() || !event.isString() || !payload.isObject())
        return std::nullopt;
    Message message;
    if (!readRef(joinRef, message.joinRef) || !readRef(ref, message.ref))
        return std::nullopt;
    message.topic = topic.toString();
    message.event = event.toString();
    message.payload = payload.toObject();
    // Empty text passes the type check but is rejected here, so a message always names its topic
    // and event.
    if (message.topic.isEmpty() || message.event.isEmpty())
        return std::nullopt;
    return message;
}

} // namespace lykoro::phoenix
