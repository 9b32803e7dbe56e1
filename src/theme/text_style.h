#pragma once

#include "lykoro_theme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// A text style for QML: `font`, `color` and the line height, in pixels (`lineHeight`, for
// Text.FixedHeight) and as a multiple of the font size (`height`).
class TextStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Text styles come from Theme")
    Q_PROPERTY(QFont font READ font CONSTANT FINAL)
    Q_PROPERTY(QColor color READ color CONSTANT FINAL)
    Q_PROPERTY(qreal height READ height CONSTANT FINAL)
    Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT FINAL)

public:
    TextStyle(const TextStyleDef &shape, QObject *parent)
        : QObject(parent)
        , m_def(shape)
    {
    }

    QFont font() const { return m_def.font; }
    QColor color() const { return m_def.color; }
    qreal height() const { return m_def.height; }
    qreal lineHeight() const { return m_def.lineHeight(); }

private:
    TextStyleDef m_def;
};

} // namespace lykoro
