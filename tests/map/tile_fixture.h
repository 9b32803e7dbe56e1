#pragma once

#include "web_fixture.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace lykoro::test {

// A PNG tile that shows its own z/x/y, so that a picture of the map shows which tile is where.
inline QByteArray numberedTile(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((x * 47 + y * 91 + z * 13) % 360, 40, 235));
    QPainter painter(&image);
    painter.setPen(QColor(90, 90, 90));
    painter.drawRect(0, 0, 255, 255);
    QFont font = painter.font();
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(
        image.rect(), Qt::AlignCenter, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The z, x and y of a tile path "/{z}/{x}/{y}.png"; false for any other target.
inline bool parseTileTarget(const QByteArray &target, int *z, int *x, int *y)
{
    static const QRegularExpression pattern(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.png$"));
    const auto match = pattern.match(QString::fromLatin1(target));
    if (!match.hasMatch())
        return false;
    *z = match.captured(1).toInt();
    *x = match.captured(2).toInt();
    *y = match.captured(3).toInt();
    return true;
}

// Answers every tile path with its numbered tile, with the given extra headers.
inline std::function<FixtureAnswer(const ReceivedRequest &)> numberedTiles(
    QList<QPair<QByteArray, QByteArray>> headers = {}, bool hold = false)
{
    return [headers, hold](const ReceivedRequest &request) {
        int z = 0, x = 0, y = 0;
        if (!parseTileTarget(request.target, &z, &x, &y))
            return FixtureAnswer{404, {}, "no such tile"};
        auto all = headers;
        all.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        FixtureAnswer answer{200, all, numberedTile(z, x, y)};
        answer.hold = hold;
        return answer;
    };
}

} // namespace lykoro::test
