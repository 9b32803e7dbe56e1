/*
 * Finds the family name of the icon font once and caches it. An installed family is used first;
 * otherwise the packaged file is registered with the font database. An empty string means neither
 * was available.
 */
#include "icon_font.h"

#include <QFile>
#include <QFontDatabase>

namespace lykoro {

namespace {

const QString kFamily = QStringLiteral("Material Icons");
// Where fonts-material-design-icons-iconfont installs it.
const QString kPackagedFile = QStringLiteral(
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

QString findFamily()
{
    if (QFontDatabase::hasFamily(kFamily))
        return kFamily;
    if (!QFile::exists(kPackagedFile))
        return QString();
    // A negative id means Qt could not load the file.
    const int id = QFontDatabase::addApplicationFont(kPackagedFile);
    if (id < 0)
        return QString();
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

QString iconFontFamily()
{
    // Static, so the file is registered at most once per process.
    static const QString family = findFamily();
    return family;
}

} // namespace lykoro
