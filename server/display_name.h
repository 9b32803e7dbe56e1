#pragma once

#include <QString>

namespace lykoro::server {

// The rules of display names (profiles.username), the same as the hosted schema's:
//  - stored without white space around it and in composed form (NFC);
//  - 1 to 24 characters (code points);
//  - none of: control characters, invisible formatting characters (soft hyphen, zero-width
//    characters, direction marks and embeddings, word joiners, the byte order mark, tag
//    characters), line and paragraph separators, the blank Hangul fillers;
//  - two names are the same name when their compatibility forms (NFKC) agree ignoring case.

// The name as it is stored: white space around it removed, composed.
QString tidyDisplayName(const QString &name);

// Whether a tidied name may be stored.
bool isValidDisplayName(const QString &name);

// The form under which a name is unique.
QString displayNameKey(const QString &name);

} // namespace lykoro::server
