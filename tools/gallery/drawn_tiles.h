#pragma once

#include "tile_source.h"

namespace lykoro {

// Map tiles drawn on the spot, each showing its z/x/y over a pale ground with a few streets,
// so that the map's scenes need no tile server.
class DrawnTiles : public TileSource {
    Q_OBJECT
public:
    using TileSource::TileSource;
    TileJob *fetch(mercator::TileKey key, QObject *parent) override;

    static QImage draw(mercator::TileKey key);
};

} // namespace lykoro
