// The server's reading of access tokens.
// Input: a token as a client sends it; when the input is a JSON object it is also used as the
// claims of a token the server signs itself.
#include "fuzz_support.h"
#include "jwt.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

using namespace lykoro::server;

namespace {

const QByteArray kSecret = QByteArrayLiteral("fuzz-secret-that-is-long-enough-for-hs256");
constexpr qint64 kNow = 1700000000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = lykoro::fuzz::bytesOf(data, size);
    const JwtCheck check = verifyJwt(input, kSecret, kNow);
    if (check.status == JwtCheck::Status::Valid) {
        // Only a token this secret signed gets through.
        const qsizetype lastDot = input.lastIndexOf('.');
        const QByteArray mac
            = QMessageAuthenticationCode::hash(
                input.first(lastDot), kSecret, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        FUZZ_REQUIRE(mac == input.sliced(lastDot + 1));
        FUZZ_REQUIRE(check.claims.value(QLatin1String("exp")).toDouble() > double(kNow));
    } else {
        FUZZ_REQUIRE(!check.message.isEmpty());
    }

    QJsonParseError error;
    const QJsonDocument claims = QJsonDocument::fromJson(input, &error);
    if (error.error != QJsonParseError::NoError || !claims.isObject())
        return 0;
    // A token the server signed is never refused for its signature or shape, unless it lacks a
    // numeric expiry.
    const JwtCheck own = verifyJwt(signJwt(claims.object(), kSecret), kSecret, kNow);
    FUZZ_REQUIRE(own.status != JwtCheck::Status::BadSignature);
    const bool hasExpiry = claims.object().value(QLatin1String("exp")).isDouble();
    FUZZ_REQUIRE((own.status == JwtCheck::Status::Malformed) != hasExpiry);
    FUZZ_REQUIRE(verifyJwt(signJwt(claims.object(), kSecret), "another-secret", kNow).status
        != JwtCheck::Status::Valid);
    return 0;
}
