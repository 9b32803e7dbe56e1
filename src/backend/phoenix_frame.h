#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <optional>

namespace lykoro::phoenix {

// The two text encodings of the Phoenix channel protocol, chosen by the socket's `vsn`
// parameter: 1.0.0 sends JSON objects, 2.0.0 sends arrays [join_ref, ref, topic, event, payload].
enum class Encoding { V1, V2 };

// One Phoenix message. A ref that is JSON null (heartbeats, server broadcasts) is absent here.
struct Message {
    std::optional<QString> joinRef;
    std::optional<QString> ref;
    QString topic;
    QString event;
    QJsonObject payload;

    friend bool operator==(const Message &, const Message &) = default;
};

// The `vsn` query value that selects an encoding.
QString versionString(Encoding encoding);

// One text frame for `message` in the given encoding.
QString encode(const Message &message, Encoding encoding);

// Reads a text frame in either encoding (servers answer in the form the client asked for, but
// nothing is lost by accepting both). Returns nothing for anything that is not a well-formed
// message: invalid JSON, a wrong shape, a topic or event that is not text, refs that are neither
// text, number nor null, a payload that is not an object.
std::optional<Message> decode(QStringView text);

} // namespace lykoro::phoenix
