// The client's records read from backend rows: posts, comments and profiles.
// Input: the JSON answer of a table read (an array of rows, or one row).
#include "error.h"
#include "fuzz_support.h"
#include "models/comment.h"
#include "models/post.h"
#include "models/profile.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace lykoro;

namespace {

const QDateTime kNow = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

template <typename Read> void readOrRefuse(Read &&read)
{
    try {
        read();
    } catch (const Error &error) {
        // A refused row says why, for the screen that shows it.
        FUZZ_REQUIRE(!error.text().isEmpty());
    }
}

void readRow(const QJsonObject &row)
{
    const Clock clock = [] { return kNow; };
    readOrRefuse([&] {
        const Post post = Post::fromMap(row, clock);
        FUZZ_REQUIRE(post.createdAt().isValid());
        FUZZ_REQUIRE(post.hasLocation() == (post.fields().latitude && post.fields().longitude));
        FUZZ_REQUIRE(!post.displayImage().isNull() || post.imageUrl().isNull());
    });
    readOrRefuse([&] {
        const Comment comment = Comment::fromMap(row, clock);
        FUZZ_REQUIRE(comment.createdAt().isValid());
    });
    readOrRefuse([&] { Profile::fromMap(row); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonParseError error;
    const QJsonDocument document
        = QJsonDocument::fromJson(lykoro::fuzz::bytesOf(data, size), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    if (document.isObject()) {
        readRow(document.object());
    } else if (document.isArray()) {
        for (const QJsonValue &row : document.array())
            readRow(row.toObject());
    }
    return 0;
}
