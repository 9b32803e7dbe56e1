#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace lykoro::seed {

// A picture for a demo post: a sky-to-ground gradient, a few shapes and the label written large,
// with colours chosen by `variant`, so that pictures next to each other look different.
QImage drawDemoPicture(const QSize &size, const QString &label, quint32 variant);

// The two objects of a published photo: the full photo (quality 78) and the thumbnail, 480
// pixels wide (quality 70), both JPEG.
struct DemoPhoto {
    QByteArray full;
    QByteArray thumb;
};
DemoPhoto makeDemoPhoto(const QSize &size, const QString &label, quint32 variant);

// A short video that common players play: Motion JPEG frames in an AVI file (a dot crossing the
// picture for two seconds).
QByteArray makeDemoVideo(const QSize &size, const QString &label, quint32 variant);

// The file name extension and content type of makeDemoVideo's files.
inline constexpr const char *kDemoVideoExtension = "avi";

} // namespace lykoro::seed
