#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace lykoro::server {

// HS256 JSON Web Tokens: header {"alg":"HS256","typ":"JWT"}, base64url parts without padding.
QByteArray signJwt(const QJsonObject &claims, const QByteArray &secret);

struct JwtCheck {
    enum class Status { Valid, Malformed, BadSignature, Expired };
    Status status = Status::Malformed;
    QJsonObject claims; // filled when the signature is good (also when expired)
    QString message; // why it was refused
};

// Verifies the signature (constant-time comparison) and the exp claim against `nowSeconds`.
// Only HS256 is accepted; a token without exp is malformed.
JwtCheck verifyJwt(const QByteArray &token, const QByteArray &secret, qint64 nowSeconds);

// Compares two byte strings in time that depends only on their lengths.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace lykoro::server
