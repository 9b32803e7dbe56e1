#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace lykoro::server {

// The two text encodings of Phoenix channel messages: vsn 1.0.0 sends JSON objects,
// vsn 2.0.0 JSON arrays [join_ref, ref, topic, event, payload].
enum class FrameVersion { V1, V2 };

// The frame version named by a socket's vsn parameter; an empty value means 1.0.0.
std::optional<FrameVersion> frameVersionFromVsn(const QString &vsn);

struct PhoenixMessage {
    QJsonValue joinRef = QJsonValue::Null; // string (or number) chosen by the client, or null
    QJsonValue ref = QJsonValue::Null;
    QString topic;
    QString event;
    QJsonObject payload;
};

struct DecodedFrame {
    enum class Status {
        Ok,
        Unreadable, // not JSON, or without a usable topic, event or refs: nothing to answer to
        BadPayload, // topic, event and refs are usable but the payload is not an object
    };
    Status status = Status::Unreadable;
    PhoenixMessage message;
};

DecodedFrame decodeFrame(const QString &text, FrameVersion version);

// vsn 1.0.0 frames from the server carry topic, event, payload and ref (no join_ref);
// vsn 2.0.0 frames are the five-element array.
QString encodeFrame(const PhoenixMessage &message, FrameVersion version);

// The data of one change as the JSON text it has in every frame that carries it: written once
// per change, however many channels receive it.
QString encodeChangeData(const QJsonObject &data);

// The same text as encodeFrame for a server push {"ids": ids, "data": data} on `topic`, with the
// data already encoded by encodeChangeData.
QString encodeChangeFrame(
    const QString &topic, const QList<qint64> &ids, const QString &dataText, FrameVersion version);

} // namespace lykoro::server
