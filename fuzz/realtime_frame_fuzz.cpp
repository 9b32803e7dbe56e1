// The server's reading of Phoenix channel frames, in both encodings.
// Input: one text frame as a client sends it.
#include "fuzz_support.h"
#include "realtime_frame.h"

using namespace lykoro::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const FrameVersion version : {FrameVersion::V1, FrameVersion::V2}) {
        const DecodedFrame frame = decodeFrame(text, version);
        if (frame.status == DecodedFrame::Status::Unreadable)
            continue;
        FUZZ_REQUIRE(!frame.message.topic.isEmpty() && !frame.message.event.isEmpty());
        if (frame.status != DecodedFrame::Status::Ok)
            continue;
        // What the server writes back reads as the same message.
        const DecodedFrame again = decodeFrame(encodeFrame(frame.message, version), version);
        FUZZ_REQUIRE(again.status == DecodedFrame::Status::Ok);
        FUZZ_REQUIRE(again.message.topic == frame.message.topic);
        FUZZ_REQUIRE(again.message.event == frame.message.event);
        FUZZ_REQUIRE(again.message.ref == frame.message.ref);
        if (version == FrameVersion::V2)
            FUZZ_REQUIRE(again.message.joinRef == frame.message.joinRef);
    }
    return 0;
}
