/*
 * Reads a Comment from one JSON row through RowReader, and registers Comment and QList<Comment> as
 * meta-types when the program loads.
 */
#include "models/comment.h"

#include "models/row_reader.h"

namespace lykoro {

namespace {

void registerCommentTypes()
{
    qRegisterMetaType<Comment>();
    qRegisterMetaType<QList<Comment>>();
}
// Runs at static initialisation, before any code needs the types.
Q_CONSTRUCTOR_FUNCTION(registerCommentTypes)

} // namespace

Comment Comment::fromMap(const QJsonObject &row, const Clock &clock)
{
    const RowReader r(row, QStringLiteral("comments"));
    Fields f;
    f.id = r.requiredText(QStringLiteral("id"));
    f.userId = r.requiredText(QStringLiteral("user_id"));
    // Read only so that a missing or non-text post_id throws.
    r.requiredText(QStringLiteral("post_id"));
    f.username = r.textOr(QStringLiteral("username"), QStringLiteral("okänd"));
    f.body = r.textOr(QStringLiteral("body"), QString());
    f.createdAt = r.instantOrNow(QStringLiteral("created_at"), clock);
    return Comment(std::move(f));
}

} // namespace lykoro
