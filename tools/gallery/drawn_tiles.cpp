/*
 * Paints a map tile from its key alone and hands it out through a TileJob. draw lays a ground
 * colour, features picked by a seed mixed from x, y and z, two white streets, a border and a z/x/y
 * label; fetch makes the job and emits ready with the picture on a later turn of the event loop.
 */
#include "drawn_tiles.h"

#include <QPainter>

namespace lykoro {

QImage DrawnTiles::draw(mercator::TileKey key)
{
    QImage image(mercator::tileSize, mercator::tileSize, QImage::Format_RGBX8888);
    image.fill(QColor(0xf2, 0xef, 0xe9));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A park and a lake in some tiles, streets in all, so that tiles tell apart.
    const int seed = (key.x * 73856093) ^ (key.y * 19349663) ^ (key.z * 83492791);
    if (seed % 3 == 0) {
        painter.setBrush(QColor(0xc8, 0xe6, 0xc0));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(30, 40, 120, 90), 18, 18);
    }
    if (seed % 5 == 1) {
        painter.setBrush(QColor(0xaa, 0xd3, 0xdf));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(120, 130, 110, 80));
    }
    painter.setPen(QPen(QColor(0xff, 0xff, 0xff), 6));
    // seed & 31 moves the horizontal street down by 0 to 31 pixels, and seed & 63 moves the
    // vertical one across by 0 to 63.
    painter.drawLine(0, 64 + (seed & 31), 256, 96 + (seed & 31));
    painter.drawLine(80 + (seed & 63), 0, 64 + (seed & 63), 256);
    painter.setPen(QPen(QColor(0xd0, 0xc8, 0xbc), 1));
    painter.drawRect(0, 0, 255, 255);
    painter.setPen(QColor(0x8a, 0x80, 0x74));
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(QRectF(6, 4, 244, 20), Qt::AlignLeft | Qt::AlignTop,
        QStringLiteral("%1/%2/%3").arg(key.z).arg(key.x).arg(key.y));
    return image;
}

TileJob *DrawnTiles::fetch(mercator::TileKey key, QObject *parent)
{
    auto *job = new TileJob(key, parent);
    // Queued, so ready comes after fetch returns and the caller can connect to the job first.
    QMetaObject::invokeMethod(
        job, [job, key] { Q_EMIT job->ready(draw(key)); }, Qt::QueuedConnection);
    return job;
}

} // namespace lykoro
