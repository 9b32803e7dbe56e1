#pragma once

#include <QQuickAsyncImageProvider>

namespace lykoro {

// "image://stalled/<anything>": a picture that is asked for and never arrives, so that a scene
// can show a view while its picture is still loading.
class StalledImages : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse *requestImageResponse(
        const QString &id, const QSize &requestedSize) override;
};

} // namespace lykoro
