#include "storage_names.h"

#include <QStringConverter>
#include <QStringList>

namespace lykoro::server {

namespace {

bool isAllowedChar(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '_':
    case '/':
    case '!':
    case '-':
    case '.':
    case '*':
    case '\'':
    case '(':
    case ')':
    case ' ':
    case '&':
    case '$':
    case '@':
    case '=':
    case ';':
    case ':':
    case '+':
    case ',':
    case '?':
        return true;
    default:
        return false;
    }
}

} // namespace

QString decodePathPart(const QByteArray &encoded)
{
    const QByteArray raw = QByteArray::fromPercentEncoding(encoded);
    auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = toUtf16(raw);
    if (toUtf16.hasError())
        return QString();
    if (text.isNull())
        text = QLatin1String(""); // an empty but valid part
    return text;
}

bool isValidObjectName(const QString &name)
{
    if (name.isEmpty() || name.toUtf8().size() > kMaxObjectNameBytes)
        return false;
    for (QChar c : name) {
        if (!isAllowedChar(c))
            return false;
    }
    // Splitting keeps empty parts, so a leading '/', "//" and a trailing '/' all show up as an
    // empty segment.
    const QStringList segments = name.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        if (segment.toUtf8().size() > kMaxObjectSegmentBytes)
            return false;
    }
    return true;
}

bool isValidBucketName(const QString &name)
{
    if (name.isEmpty() || name.size() > 100 || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || !isAllowedChar(c))
            return false;
    }
    return true;
}

} // namespace lykoro::server
