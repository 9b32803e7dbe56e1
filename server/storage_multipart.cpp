#include "storage_multipart.h"

#include <QList>

namespace lykoro::server {

namespace {

// Parameters of a header value such as `form-data; name="a"; filename="b.jpg"`.
QHash<QByteArray, QByteArray> headerParameters(const QByteArray &value)
{
    QHash<QByteArray, QByteArray> params;
    int pos = value.indexOf(';');
    while (pos >= 0 && pos < value.size()) {
        ++pos;
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t'))
            ++pos;
        const int eq = value.indexOf('=', pos);
        if (eq < 0)
            break;
        const QByteArray key = value.mid(pos, eq - pos).trimmed().toLower();
        pos = eq + 1;
        QByteArray param;
        if (pos < value.size() && value[pos] == '"') {
            ++pos;
            while (pos < value.size() && value[pos] != '"') {
                if (value[pos] == '\\' && pos + 1 < value.size())
                    ++pos;
                param += value[pos];
                ++pos;
            }
            pos = value.indexOf(';', pos);
        } else {
            const int end = value.indexOf(';', pos);
            param = value.mid(pos, end < 0 ? -1 : end - pos).trimmed();
            pos = end;
        }
        params.insert(key, param);
    }
    return params;
}

} // namespace

bool isMultipartFormData(const QByteArray &contentType)
{
    return contentType.trimmed().toLower().startsWith("multipart/form-data");
}

std::optional<MultipartUpload> parseMultipartUpload(
    const QByteArray &contentType, const QByteArray &body)
{
    if (!isMultipartFormData(contentType))
        return std::nullopt;
    const QByteArray boundary = headerParameters(contentType).value("boundary");
    if (boundary.isEmpty() || boundary.size() > 200)
        return std::nullopt;

    const QByteArray delimiter = "--" + boundary;
    const QByteArray partEnd = "\r\n" + delimiter;
    qsizetype pos;
    if (body.startsWith(delimiter)) {
        pos = delimiter.size();
    } else {
        pos = body.indexOf(partEnd);
        if (pos < 0)
            return std::nullopt;
        pos += partEnd.size();
    }

    MultipartUpload upload;
    for (;;) {
        if (body.mid(pos, 2) == "--")
            return upload; // closing delimiter
        // Transport padding after a delimiter is allowed before the line break.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;

        // Every part needs at least its Content-Disposition header.
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0 || body.mid(pos, 2) == "\r\n")
            return std::nullopt;
        const QByteArray headerBlock = body.mid(pos, headersEnd - pos);
        const qsizetype contentStart = headersEnd + 4;
        const qsizetype contentEnd = body.indexOf(partEnd, contentStart);
        if (contentEnd < 0)
            return std::nullopt;

        QByteArray disposition;
        QByteArray partType;
        for (const QByteArray &line : headerBlock.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const int colon = trimmed.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition")
                disposition = value;
            else if (name == "content-type")
                partType = value;
        }
        if (!disposition.toLower().startsWith("form-data"))
            return std::nullopt;
        const QHash<QByteArray, QByteArray> params = headerParameters(disposition);
        const QByteArray content = body.mid(contentStart, contentEnd - contentStart);
        const bool isFile = params.contains("filename") || params.value("name").isEmpty();
        if (isFile) {
            if (!upload.hasFile) {
                upload.hasFile = true;
                upload.fileBytes = content;
                upload.fileContentType = partType;
            }
        } else {
            upload.fields.insert(
                QString::fromUtf8(params.value("name")), QString::fromUtf8(content));
        }
        pos = contentEnd + partEnd.size();
    }
}

} // namespace lykoro::server
