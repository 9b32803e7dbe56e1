#pragma once

#include "drawn_tiles.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace lykoro {

// What a scene can ask the gallery: its own name and the address of a bundled sample file.
// Available to scenes as the singleton `Gallery` from `import LykoroGallery`.
class GalleryInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString scene READ scene NOTIFY sceneChanged)
    // Map tiles drawn on the spot, for a scene's map: map.tileSource = Gallery.tiles.
    Q_PROPERTY(lykoro::TileSource *tiles READ tiles CONSTANT)

public:
    using QObject::QObject;

    QString scene() const { return m_scene; }
    void setScene(const QString &scene);

    // qrc address of samples/<name>.
    Q_INVOKABLE QUrl sample(const QString &name) const;

    TileSource *tiles() { return &m_tiles; }

signals:
    void sceneChanged();

private:
    QString m_scene;
    DrawnTiles m_tiles;
};

} // namespace lykoro
