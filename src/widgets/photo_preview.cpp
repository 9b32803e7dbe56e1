#include "photo_preview.h"

#include <QBrush>
#include <QPainter>
#include <QTransform>
#include <algorithm>

namespace lykoro {

PhotoPreview::PhotoPreview(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PhotoPreview::setImage(const QImage &image)
{
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    update();
    Q_EMIT imageChanged();
}

void PhotoPreview::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void PhotoPreview::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // The part of the picture with the item's shape, as large as fits, from its middle.
    const QSizeF target(width(), height());
    const QSizeF picture = m_image.size();
    const double scale
        = std::max(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    const QRectF source((picture.width() - shown.width()) / 2,
        (picture.height() - shown.height()) / 2, shown.width(), shown.height());
    // The picture is the fill of the rounded shape, so that its corners are smoothed too.
    QBrush fill(m_image);
    fill.setTransform(QTransform(scale, 0, 0, scale, -source.x() * scale, -source.y() * scale));
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth());
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(QPointF(0, 0), target), m_radius, m_radius);
}

} // namespace lykoro
