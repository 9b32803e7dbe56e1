/*
 * Reads one profile row, checking id and email only for their kinds and keeping just the username.
 */
#include "models/profile.h"

#include "models/row_reader.h"

namespace lykoro {

Profile Profile::fromMap(const QJsonObject &row)
{
    const RowReader r(row, QStringLiteral("profiles"));
    // The results are discarded: these calls exist only to throw on a malformed column.
    r.requiredText(QStringLiteral("id"));
    r.optionalText(QStringLiteral("email"));
    return Profile(r.textOr(QStringLiteral("username"), QString()));
}

} // namespace lykoro
