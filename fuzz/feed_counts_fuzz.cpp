// The like and comment counting that reads the answers of "post_likes" and "comments" straight
// from their bytes. Its counts are compared with a count over Qt's own JSON reading of the same
// answer, whenever both readers take it.
// Input: the JSON answer of a table read.
#include "error.h"
#include "feed_counts.h"
#include "fuzz_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lykoro;

namespace {

const QString kMe = QStringLiteral("u1");

// The rows of an answer as the counting takes them, or nothing when a row lacks a text post_id.
std::optional<QJsonArray> rowsOf(const QByteArray &json)
{
    if (json.trimmed().isEmpty())
        return QJsonArray();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    QJsonArray rows = document.isObject() ? QJsonArray{document.object()} : document.array();
    if (!document.isObject() && !document.isArray())
        return std::nullopt;
    for (const QJsonValue &row : rows) {
        if (!row.isObject() || !row.toObject().value(QLatin1String("post_id")).isString())
            return std::nullopt;
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of its own: the counting may keep nothing that points into the input.
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<LikeData> likes;
    std::optional<QHash<QString, int>> comments;
    try {
        likes = countLikeRows(json, kMe);
    } catch (const Error &error) {
        FUZZ_REQUIRE(!error.text().isEmpty());
    }
    try {
        comments = countCommentRows(json);
    } catch (const Error &error) {
        FUZZ_REQUIRE(!error.text().isEmpty());
    }
    FUZZ_REQUIRE(likes.has_value() == comments.has_value());

    const std::optional<QJsonArray> rows = rowsOf(json);
    if (!likes || !rows)
        return 0;
    QHash<QString, int> counts;
    QSet<QString> mine;
    for (const QJsonValue &value : *rows) {
        const QJsonObject row = value.toObject();
        const QString postId = row.value(QLatin1String("post_id")).toString();
        ++counts[postId];
        if (row.value(QLatin1String("user_id")) == QJsonValue(kMe))
            mine.insert(postId);
    }
    FUZZ_REQUIRE(likes->counts() == counts);
    FUZZ_REQUIRE(likes->likedByMe() == mine);
    FUZZ_REQUIRE(*comments == counts);
    return 0;
}
