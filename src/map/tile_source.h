#pragma once

#include "web_mercator.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkReply;

namespace lykoro {

class OutsideNetwork;

// One tile on its way. It ends once, with ready(image) or failed(); deleting it before then
// cancels the fetch (a request still waiting is never sent, one in flight is aborted).
class TileJob : public QObject {
    Q_OBJECT
public:
    explicit TileJob(mercator::TileKey key, QObject *parent = nullptr)
        : QObject(parent)
        , m_key(key)
    {
    }
    mercator::TileKey key() const { return m_key; }

Q_SIGNALS:
    void ready(const QImage &image);
    void failed();

private:
    mercator::TileKey m_key;
};

// Where a map's tiles come from. The map asks for a tile with fetch() and owns the job it gets.
class TileSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual TileJob *fetch(mercator::TileKey key, QObject *parent) = 0;
};

// Tiles "{base}/{z}/{x}/{y}.png" over the outside network (its tile User-Agent, two
// connections to the tile host, its disk cache), decoded off the UI thread.
class NetworkTileSource : public TileSource {
    Q_OBJECT
public:
    NetworkTileSource(OutsideNetwork &network, QUrl base, QObject *parent = nullptr);

    QUrl tileUrl(mercator::TileKey key) const;
    TileJob *fetch(mercator::TileKey key, QObject *parent) override;

private:
    QPointer<OutsideNetwork> m_network;
    QUrl m_base;
};

// A decoded tile in the form the scene graph takes without converting it again; a null image
// when the bytes are no picture.
QImage decodeTile(const QByteArray &bytes);

} // namespace lykoro
