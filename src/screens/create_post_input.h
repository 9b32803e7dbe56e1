#pragma once

#include <QString>
#include <QStringList>

namespace lykoro {

// The rules of the new-discovery form that need no screen: tags, media kinds, file names.

inline constexpr int maxPostTags = 8;

// What adding a tag from the tags field does: the tag list after it, and whether the field is
// emptied.
struct TagAddition {
    QStringList tags;
    bool clearField = false;
};

// `text` trimmed, then without any ","; nothing is added for a blank result (and the field
// keeps its text). Otherwise the field is emptied, and the text is appended as typed unless the
// list already holds it ignoring letter case, or holds maxPostTags tags.
TagAddition addTagTo(const QStringList &tags, const QString &text);

// The list without its first entry equal to `tag`.
QStringList removeTagFrom(const QStringList &tags, const QString &tag);

// The extension a video is stored under, from its file's path: the text after the last "." of
// the last path component ("/" or "\" separated), in lower case; "mp4" when there is none, and
// for "mov". Anything but 1 to 10 ASCII letters and digits also gives "mp4": the extension ends
// up in an object name and a content type.
QString videoExtensionFor(const QString &path);

enum class MediaKind { None, Photo, Video };

// The file types the photo and video choosers offer, as lower-case extensions.
QStringList photoExtensions();
QStringList videoExtensions();

// A photo or a video by the file name's extension (any letter case), or None.
MediaKind mediaKindOf(const QString &path);

} // namespace lykoro
