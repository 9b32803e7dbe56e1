#pragma once

#include <QString>
#include <QStringView>

namespace lykoro::server {

// SQL LIKE matching as PostgreSQL does it: '%' any run of characters, '_' exactly one character
// (a Unicode code point), backslash escapes the next character. `caseInsensitive` gives ILIKE
// (full Unicode case folding, so "Åsa" matches "åsa").
bool likeMatches(QStringView text, QStringView pattern, bool caseInsensitive);

// False when the pattern ends in a lone escape character, which PostgreSQL refuses.
bool isValidLikePattern(QStringView pattern);

// PostgREST turns every '*' of a like/ilike pattern into '%' before it reaches the database.
QString postgrestLikePattern(const QString &pattern);

// Orders two texts ignoring letter case (Unicode case folding); the collation behind the unique
// index on display names.
int compareIgnoringCase(QStringView a, QStringView b);

} // namespace lykoro::server
