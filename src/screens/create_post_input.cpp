/*
 * Helpers for the new-discovery form that need no screen: tag list edits, the stored video
 * extension, and telling a photo from a video by extension. extensionOf() feeds both
 * videoExtensionFor() and mediaKindOf(), so both read the extension the same way, from the last
 * path component.
 */
#include "create_post_input.h"

#include <algorithm>
#include <optional>

namespace lykoro {

namespace {

// The last path component; both separators count, whichever platform the path came from.
QString fileNameOf(const QString &path)
{
    // lastIndexOf gives -1 for a missing separator, so with neither the cut is -1 and mid(0) keeps
    // the whole path; for "a/b\c.mp4" the later backslash wins and gives "c.mp4".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

// The lower-case text after the last "." of the file name, or nothing when it has no ".".
std::optional<QString> extensionOf(const QString &path)
{
    const QString name = fileNameOf(path);
    // Searched in the file name only, so a dot in a folder name ("clips.v2/movie") gives no
    // extension; a trailing dot gives an empty extension rather than none.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    return name.mid(dot + 1).toLower();
}

bool isPlainExtension(const QString &extension)
{
    if (extension.isEmpty() || extension.size() > 10)
        return false;
    for (QChar c : extension) {
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return false;
    }
    return true;
}

} // namespace

TagAddition addTagTo(const QStringList &tags, const QString &text)
{
    QString tag = text.trimmed();
    tag.remove(QLatin1Char(','));
    // Blank once the commas are gone (" , "): nothing to add, as for an empty field.
    if (tag.trimmed().isEmpty())
        return {tags, false};
    // A duplicate or a full list still clears the field, so the typed text is dropped: adding
    // "Fika" to ["fika"] returns the list unchanged with clearField true.
    const bool known = tags.contains(tag, Qt::CaseInsensitive);
    if (known || tags.size() >= maxPostTags)
        return {tags, true};
    return {tags + QStringList{tag}, true};
}

QStringList removeTagFrom(const QStringList &tags, const QString &tag)
{
    QStringList rest = tags;
    rest.removeOne(tag);
    return rest;
}

QString videoExtensionFor(const QString &path)
{
    const std::optional<QString> extension = extensionOf(path);
    if (!extension || *extension == QLatin1String("mov") || !isPlainExtension(*extension))
        return QStringLiteral("mp4");
    return *extension;
}

QStringList photoExtensions()
{
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("apng")};
}

QStringList videoExtensions()
{
    return {QStringLiteral("mov"), QStringLiteral("wmv"), QStringLiteral("mkv"),
        QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("avi"),
        QStringLiteral("mpeg"), QStringLiteral("mpg")};
}

MediaKind mediaKindOf(const QString &path)
{
    const std::optional<QString> extension = extensionOf(path);
    if (!extension)
        return MediaKind::None;
    if (photoExtensions().contains(*extension))
        return MediaKind::Photo;
    if (videoExtensions().contains(*extension))
        return MediaKind::Video;
    return MediaKind::None;
}

} // namespace lykoro
