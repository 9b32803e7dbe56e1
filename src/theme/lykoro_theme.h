#pragma once

#include "color/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QRgb>

namespace lykoro {

// One text style: font (size in pixels, weight, letter spacing), colour and line height. The
// line height is given both as a multiple of the font size and in pixels.
struct TextStyleDef {
    QFont font;
    QColor color;
    qreal height = 1.0;
    qreal lineHeight() const { return font.pixelSize() * height; }
};

// The type scale the application uses; styles the application does not change keep the
// toolkit's Material 3 values.
struct TextTheme {
    TextStyleDef headlineMedium;
    TextStyleDef headlineSmall;
    TextStyleDef titleLarge;
    TextStyleDef titleMedium;
    TextStyleDef titleSmall;
    TextStyleDef labelLarge;
    TextStyleDef labelMedium;
    TextStyleDef labelSmall;
    TextStyleDef bodyLarge;
    TextStyleDef bodyMedium;
    TextStyleDef bodySmall;
};

// Fixed sizes of the component looks.
struct ThemeMetrics {
    qreal cardRadius = 16;
    qreal fieldRadius = 12;
    qreal fieldPaddingHorizontal = 14;
    qreal fieldPaddingVertical = 12;
    qreal fieldBorderWidth = 1;
    qreal fieldFocusedBorderWidth = 1.5;
    qreal hintOpacity = 0.45;
    qreal fieldIconOpacity = 0.6;
    qreal buttonRadius = 12;
    qreal buttonPaddingHorizontal = 20;
    qreal buttonPaddingVertical = 12;
    qreal iconSize = 22;
    qreal messageBarRadius = 12;
    qreal messageBarMargin = 12;
    qreal fabSize = 56;
    qreal fabRadius = 16;
    qreal dialogRadius = 28;
    qreal appBarHeight = 56;
    qreal spinSize = 18;
    qreal spinStrokeWidth = 2;
};

// A complete look: colour scheme, page background, text styles and component metrics.
struct ThemeData {
    color::ColorScheme scheme;
    QColor page;
    TextTheme text;
    // The app bar title and the filled button label.
    TextStyleDef appBarTitle;
    TextStyleDef buttonLabel;
    ThemeMetrics metrics;

    bool isDark() const { return scheme.isDark(); }
    QColor color(color::Role role) const { return scheme.color(role); }
    // Text on surfaces.
    QColor textColor() const { return scheme.color(color::Role::onSurface); }
};

// The application's two looks, built from one orange seed colour.
class LykoroTheme {
public:
    static constexpr QRgb seed = 0xFFFF8C1A;

    static ThemeData light();
    static ThemeData dark();

    // The shared builder: the scheme with the page background, text styles and metrics.
    static ThemeData build(const color::ColorScheme &scheme, const QColor &page);
    // The toolkit's type scale with the application's changes, all in `color`.
    static TextTheme textTheme(const TextTheme &base, const QColor &color);
    // The toolkit's Material 3 type scale.
    static TextTheme baseTextTheme();
};

} // namespace lykoro
