#include "display_name.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <iterator>

namespace lykoro::server {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Kept in step with the character class of the profiles_username_check constraint.
constexpr Range kRefused[] = {
    {0x0000, 0x001f},
    {0x007f, 0x009f},
    {0x00ad, 0x00ad},
    {0x034f, 0x034f},
    {0x0600, 0x0605},
    {0x061c, 0x061c},
    {0x06dd, 0x06dd},
    {0x070f, 0x070f},
    {0x0890, 0x0891},
    {0x08e2, 0x08e2},
    {0x115f, 0x1160},
    {0x180e, 0x180e},
    {0x200b, 0x200f},
    {0x2028, 0x202e},
    {0x2060, 0x206f},
    {0x3164, 0x3164},
    {0xfeff, 0xfeff},
    {0xffa0, 0xffa0},
    {0xfff9, 0xfffb},
    {0x110bd, 0x110bd},
    {0x110cd, 0x110cd},
    {0x13430, 0x1343f},
    {0x1bca0, 0x1bca3},
    {0x1d173, 0x1d17a},
    {0xe0001, 0xe0001},
    {0xe0020, 0xe007f},
};

// White space trimmed from both ends (Unicode White_Space).
constexpr Range kSpace[] = {
    {0x0009, 0x000d},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00a0, 0x00a0},
    {0x1680, 0x1680},
    {0x2000, 0x200a},
    {0x2028, 0x2029},
    {0x202f, 0x202f},
    {0x205f, 0x205f},
    {0x3000, 0x3000},
};

template <std::size_t N> bool inRanges(const Range (&ranges)[N], char32_t c)
{
    return std::any_of(std::begin(ranges), std::end(ranges),
        [c](const Range &r) { return c >= r.first && c <= r.last; });
}

} // namespace

QString tidyDisplayName(const QString &name)
{
    // Every white space character is in the BMP, so the ends are trimmed by UTF-16 unit (a
    // surrogate never matches); text is not rebuilt from code points, which would drop a
    // leading byte order mark.
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && inRanges(kSpace, name.at(begin).unicode()))
        ++begin;
    while (end > begin && inRanges(kSpace, name.at(end - 1).unicode()))
        --end;
    return name.mid(begin, end - begin).normalized(QString::NormalizationForm_C);
}

bool isValidDisplayName(const QString &name)
{
    const QList<uint> points = name.toUcs4();
    if (points.isEmpty() || points.size() > 24)
        return false;
    if (name.normalized(QString::NormalizationForm_C) != name)
        return false;
    if (inRanges(kSpace, char32_t(points.first())) || inRanges(kSpace, char32_t(points.last())))
        return false;
    return std::none_of(
        points.cbegin(), points.cend(), [](uint c) { return inRanges(kRefused, char32_t(c)); });
}

QString displayNameKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_KC).toLower();
}

} // namespace lykoro::server
