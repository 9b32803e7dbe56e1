#pragma once

#include <QColor>
#include <QString>

namespace lykoro {

// The colour of a tag, one of a palette of eight. Tags that differ only in letter case get the
// same colour: the tag is lower-cased (full Unicode) and its UTF-16 code units hashed as
// h = (h * 31 + unit) mod 2^31; the palette index is h mod 8.
QColor tagColor(const QString &tag);

} // namespace lykoro
