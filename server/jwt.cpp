#include "jwt.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <cmath>
#include <optional>

namespace lykoro::server {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray signature(const QByteArray &signingInput, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256)
        .toBase64(kBase64Url);
}

std::optional<QJsonObject> decodePart(const QByteArray &part)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray signJwt(const QJsonObject &claims, const QByteArray &secret)
{
    const QByteArray header
        = QByteArrayLiteral("{\"alg\":\"HS256\",\"typ\":\"JWT\"}").toBase64(kBase64Url);
    const QByteArray payload
        = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
    const QByteArray input = header + '.' + payload;
    return input + '.' + signature(input, secret);
}

JwtCheck verifyJwt(const QByteArray &token, const QByteArray &secret, qint64 nowSeconds)
{
    JwtCheck result;
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) {
        result.message = QStringLiteral("token is not a JWT");
        return result;
    }
    const auto header = decodePart(parts[0]);
    if (!header || header->value(QLatin1String("alg")).toString() != QLatin1String("HS256")) {
        result.message = QStringLiteral("unsupported token header");
        return result;
    }
    const QByteArray expected = signature(parts[0] + '.' + parts[1], secret);
    if (!constantTimeEquals(expected, parts[2])) {
        result.status = JwtCheck::Status::BadSignature;
        result.message = QStringLiteral("signature is invalid");
        return result;
    }
    const auto claims = decodePart(parts[1]);
    if (!claims || !claims->value(QLatin1String("exp")).isDouble()) {
        result.message = QStringLiteral("token claims are invalid");
        return result;
    }
    result.claims = *claims;
    // Compared as a real: an expiry beyond the 64-bit range cannot be converted to one.
    if (std::floor(claims->value(QLatin1String("exp")).toDouble()) <= double(nowSeconds)) {
        result.status = JwtCheck::Status::Expired;
        result.message = QStringLiteral("token has expired");
        return result;
    }
    result.status = JwtCheck::Status::Valid;
    return result;
}

} // namespace lykoro::server
