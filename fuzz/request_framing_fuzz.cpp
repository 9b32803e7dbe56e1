// The server's framing of requests in the bytes of a connection. Besides not crashing, the
// framing must not depend on how the bytes were cut into reads: the whole input at once, byte
// by byte and in pieces of a size the input picks must give the same requests and the same end.
// Input: the bytes a client sends on one connection.
#include "fuzz_support.h"
#include "request_framing.h"

using namespace lykoro::server;

namespace {

constexpr qsizetype kMaxHead = 1024;
constexpr qint64 kBodyLimit = 4096;

// What the framing reported, in order, with the offsets where requests ended.
struct Outcome {
    QList<QByteArray> events;
    int status = 0;
    bool operator==(const Outcome &) const = default;
};

QByteArray describeHead(const RequestHead &head)
{
    QByteArray text = head.method + ' ' + head.target + ' ' + head.path.toUtf8() + ' ' + head.query;
    for (const auto &[name, value] : head.headers)
        text += '|' + name + ':' + value;
    return text;
}

Outcome run(QByteArrayView input, qsizetype piece)
{
    RequestFraming framing(kMaxHead);
    Outcome outcome;
    qsizetype offset = 0;
    while (offset < input.size()) {
        QByteArrayView chunk = input.sliced(offset, qMin(piece, input.size() - offset));
        while (!chunk.isEmpty()) {
            const RequestFraming::Step step = framing.feed(chunk);
            FUZZ_REQUIRE(step.consumed >= 0 && step.consumed <= chunk.size());
            offset += step.consumed;
            chunk = chunk.sliced(step.consumed);
            switch (step.event) {
            case RequestFraming::Event::NeedMore:
                FUZZ_REQUIRE(chunk.isEmpty());
                break;
            case RequestFraming::Event::HeadComplete: {
                FUZZ_REQUIRE(step.consumed > 0);
                const RequestHead &head = framing.head();
                FUZZ_REQUIRE(!head.method.isEmpty() && !head.target.isEmpty());
                const RequestFraming::Body body = framing.beginBody(kBodyLimit);
                outcome.events.append("head@" + QByteArray::number(offset) + ' '
                    + describeHead(head) + " body=" + QByteArray::number(int(body)));
                if (body == RequestFraming::Body::TooLarge) {
                    FUZZ_REQUIRE(framing.status() == 413);
                    outcome.status = framing.status();
                    return outcome;
                }
                break;
            }
            case RequestFraming::Event::MessageComplete:
                FUZZ_REQUIRE(!framing.inRequest());
                outcome.events.append("end@" + QByteArray::number(offset));
                break;
            case RequestFraming::Event::Failed:
                // Where a refusal is noticed may depend on the reads; that it comes may not.
                FUZZ_REQUIRE(framing.status() >= 400);
                outcome.status = framing.status();
                return outcome;
            }
        }
    }
    outcome.events.append(framing.inRequest() ? "partial" : "idle");
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    const Outcome whole = run(input, qMax<qsizetype>(input.size(), 1));
    FUZZ_REQUIRE(run(input, 1) == whole);
    const qsizetype piece = size > 0 ? 2 + data[size - 1] % 31 : 1;
    FUZZ_REQUIRE(run(input, piece) == whole);
    return 0;
}
