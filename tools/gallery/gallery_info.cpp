/*
 * Holds the current scene's name, signalling each change, and builds qrc addresses of samples.
 */
#include "gallery_info.h"

namespace lykoro {

void GalleryInfo::setScene(const QString &scene)
{
    if (scene == m_scene)
        return;
    m_scene = scene;
    Q_EMIT sceneChanged();
}

QUrl GalleryInfo::sample(const QString &name) const
{
    return QUrl(QStringLiteral("qrc:/gallery/samples/") + name);
}

} // namespace lykoro
