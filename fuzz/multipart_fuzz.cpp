// The storage service's multipart/form-data upload reader.
// Input: the Content-Type header value on the first line, the body after it.
#include "fuzz_support.h"
#include "storage_multipart.h"

using namespace lykoro::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView rest(data, qsizetype(size));
    const QByteArray contentType = lykoro::fuzz::takeLine(rest);
    const QByteArray body = rest.toByteArray();
    const std::optional<MultipartUpload> upload = parseMultipartUpload(contentType, body);
    if (!upload)
        return 0;
    FUZZ_REQUIRE(isMultipartFormData(contentType));
    // The file is a piece of the body, never bytes from anywhere else.
    if (upload->hasFile)
        FUZZ_REQUIRE(body.contains(upload->fileBytes));
    else
        FUZZ_REQUIRE(upload->fileBytes.isEmpty() && upload->fileContentType.isEmpty());
    return 0;
}
