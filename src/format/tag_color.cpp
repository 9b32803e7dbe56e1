/*
 * Hashes the lower-cased tag to one of eight fixed colours.
 */
#include "format/tag_color.h"

#include <array>

namespace lykoro {

namespace {

constexpr std::array<QRgb, 8> palette = {
    0xFFFF8C1A,
    0xFFFFC542,
    0xFFE0673A,
    0xFF6BBF59,
    0xFF3FA7D6,
    0xFFB07CC6,
    0xFFE05B88,
    0xFF4DB6AC,
};

} // namespace

QColor tagColor(const QString &tag)
{
    quint64 h = 0;
    for (const QChar unit : tag.toLower())
        h = (h * 31 + unit.unicode()) & 0x7FFFFFFFu;
    return QColor::fromRgba(palette[h % palette.size()]);
}

} // namespace lykoro
