#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace lykoro::server {

// A multipart/form-data upload: the first file part and the text fields beside it
// (e.g. "cacheControl", "contentType").
struct MultipartUpload {
    bool hasFile = false;
    QByteArray fileBytes;
    QByteArray fileContentType; // the file part's own Content-Type, empty when it has none
    QHash<QString, QString> fields;
};

// True when a Content-Type header value names multipart/form-data.
bool isMultipartFormData(const QByteArray &contentType);

// Parses a multipart/form-data body whose Content-Type header value is `contentType`.
// A file part is one whose Content-Disposition has a filename parameter or an empty name.
// Nothing when the boundary is missing or the body is not well formed.
std::optional<MultipartUpload> parseMultipartUpload(
    const QByteArray &contentType, const QByteArray &body);

} // namespace lykoro::server
