#pragma once

#include <QByteArray>
#include <QString>

namespace lykoro::server {

// Limits on object names: the whole name in UTF-8 bytes and each path segment.
inline constexpr int kMaxObjectNameBytes = 1024;
inline constexpr int kMaxObjectSegmentBytes = 255;

// Decodes a percent-encoded path part ("%20" -> " "); '+' stays a plus sign in paths.
// Returns a null QString when the bytes are not valid UTF-8.
QString decodePathPart(const QByteArray &encoded);

// True when `name` (already decoded) is an acceptable object name: not empty, not longer than
// the limits, no leading '/', no empty segment ("a//b", trailing '/'), no "." or ".." segment,
// and only ASCII letters, digits and the characters _ / ! - . * ' ( ) space & $ @ = ; : + , ?
// (so no backslash, '%', NUL, control characters or non-ASCII letters).
bool isValidObjectName(const QString &name);

// Bucket names: the same characters without '/', 1 to 100 characters, not "." or "..".
bool isValidBucketName(const QString &name);

} // namespace lykoro::server
