/*
 * Decodes response bytes into text. The content type is split at semicolons, charsetOf picks out a
 * charset parameter, and a QStringDecoder for that name does the decoding. An unknown name or
 * bytes that are invalid in it give nothing.
 */
#include "body_text.h"

#include <QList>
#include <QStringDecoder>

namespace lykoro {

namespace {

// The charset parameter of a content type, unquoted; empty when none is named.
QByteArray charsetOf(const QList<QByteArray> &parts)
{
    // Part 0 is the media type, so parameters start at index 1. For example, "text/html;
    // Charset=\"utf-8\"" yields utf-8, because the name is compared lower-cased and the quotes are
    // stripped.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}

} // namespace

std::optional<QString> bodyText(const QByteArray &contentType, const QByteArray &body)
{
    const QList<QByteArray> parts = contentType.split(';');
    QByteArray charset = charsetOf(parts);
    // An empty parameter such as "charset=" also lands here and gets the default.
    if (charset.isEmpty()) {
        const QByteArray mediaType = parts.value(0).trimmed().toLower();
        charset = mediaType == "application/json" ? QByteArrayLiteral("UTF-8")
                                                  : QByteArrayLiteral("ISO-8859-1");
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(body);
    // Decoding errors are checked after decoding, so one malformed sequence rejects the whole body
    // instead of leaving replacement characters in it.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace lykoro
