// The client's reading of Phoenix channel frames and of the row changes they carry.
// Input: one text frame as a server sends it.
#include "fuzz_support.h"
#include "phoenix_frame.h"
#include "realtime_change.h"

using namespace lykoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<phoenix::Message> message = phoenix::decode(text);
    if (!message)
        return 0;
    FUZZ_REQUIRE(!message->topic.isEmpty() && !message->event.isEmpty());
    // A message the client writes reads back as itself, in either encoding.
    for (const phoenix::Encoding encoding : {phoenix::Encoding::V1, phoenix::Encoding::V2}) {
        const std::optional<phoenix::Message> again
            = phoenix::decode(phoenix::encode(*message, encoding));
        FUZZ_REQUIRE(again.has_value());
        FUZZ_REQUIRE(again->topic == message->topic && again->event == message->event);
        FUZZ_REQUIRE(again->ref == message->ref && again->joinRef == message->joinRef);
    }
    const QJsonValue changeData = message->payload.value(QLatin1String("data"));
    if (changeData.isObject()) {
        const std::optional<RealtimeChange> change
            = RealtimeChange::fromData(changeData.toObject());
        if (change)
            FUZZ_REQUIRE(!change->table.isEmpty());
    }
    return 0;
}
