#include "stalled_images.h"

#include <QQuickTextureFactory>

namespace lykoro {

namespace {
// Never finishes: the loader waits until the scene is gone.
class StalledResponse : public QQuickImageResponse {
public:
    QQuickTextureFactory *textureFactory() const override { return nullptr; }
};
} // namespace

QQuickImageResponse *StalledImages::requestImageResponse(const QString &, const QSize &)
{
    return new StalledResponse;
}

} // namespace lykoro
