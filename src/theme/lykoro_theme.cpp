/*
 * Builds the application's light and dark ThemeData. Each starts from a tonal-spot scheme of the
 * seed, overrides a few roles with fixed colours, and then goes through build, which adds the page
 * colour, a type scale coloured with onSurface, and two extra styles.
 */
#include "lykoro_theme.h"

namespace lykoro {

using color::ColorScheme;
using color::Role;

namespace {

// The line height is stored as a multiple of the pixel size. For example, 28 px with a 36 px line
// gives a height of about 1.286, and lineHeight multiplies back to 36.
TextStyleDef style(int pixelSize, int weight, qreal lineHeightPx, qreal letterSpacing)
{
    TextStyleDef s;
    s.font.setPixelSize(pixelSize);
    s.font.setWeight(QFont::Weight(weight));
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    s.height = lineHeightPx / pixelSize;
    return s;
}

TextStyleDef withWeight(TextStyleDef s, int weight)
{
    s.font.setWeight(QFont::Weight(weight));
    return s;
}

TextStyleDef withHeight(TextStyleDef s, qreal height)
{
    s.height = height;
    return s;
}

// Replaces computed roles with fixed colours after the scheme has been generated. Primary becomes
// the seed itself, one container colour serves both surfaceContainer and surfaceContainerHigh, and
// one outline colour serves both outline roles.
ColorScheme withOverrides(
    ColorScheme scheme, QRgb tertiary, QRgb surface, QRgb container, QRgb outline)
{
    scheme.set(Role::primary, LykoroTheme::seed);
    scheme.set(Role::tertiary, tertiary);
    scheme.set(Role::surface, surface);
    scheme.set(Role::surfaceContainer, container);
    scheme.set(Role::surfaceContainerHigh, container);
    scheme.set(Role::outline, outline);
    scheme.set(Role::outlineVariant, outline);
    return scheme;
}

} // namespace

TextTheme LykoroTheme::baseTextTheme()
{
    TextTheme t;
    t.headlineMedium = style(28, 400, 36, 0);
    t.headlineSmall = style(24, 400, 32, 0);
    t.titleLarge = style(22, 400, 28, 0);
    t.titleMedium = style(16, 500, 24, 0.15);
    t.titleSmall = style(14, 500, 20, 0.1);
    t.labelLarge = style(14, 500, 20, 0.1);
    t.labelMedium = style(12, 500, 16, 0.5);
    t.labelSmall = style(11, 500, 16, 0.5);
    t.bodyLarge = style(16, 400, 24, 0.5);
    t.bodyMedium = style(14, 400, 20, 0.25);
    t.bodySmall = style(12, 400, 16, 0.4);
    return t;
}

// Only headlines, titles, labelLarge and the two larger body styles change. titleSmall,
// labelMedium, labelSmall and bodySmall keep the base values, but every one of the eleven styles
// gets the colour.
TextTheme LykoroTheme::textTheme(const TextTheme &base, const QColor &color)
{
    TextTheme t = base;
    t.headlineMedium = withWeight(base.headlineMedium, 800);
    t.headlineSmall = withWeight(base.headlineSmall, 700);
    t.titleLarge = withWeight(base.titleLarge, 700);
    t.titleMedium = withWeight(base.titleMedium, 700);
    t.labelLarge = withWeight(base.labelLarge, 700);
    // A height of 1.5 on the 16 px body style gives a 24 px line, which equals the base value. On
    // the 14 px style it gives 21 px instead of 20.
    t.bodyLarge = withHeight(base.bodyLarge, 1.5);
    t.bodyMedium = withHeight(base.bodyMedium, 1.5);
    for (TextStyleDef *s : {&t.headlineMedium, &t.headlineSmall, &t.titleLarge, &t.titleMedium,
             &t.titleSmall, &t.labelLarge, &t.labelMedium, &t.labelSmall, &t.bodyLarge,
             &t.bodyMedium, &t.bodySmall})
        s->color = color;
    return t;
}

// The text colour is read from the scheme already stored in theme, so the scheme must be assigned
// before textTheme is called.
ThemeData LykoroTheme::build(const ColorScheme &scheme, const QColor &page)
{
    ThemeData theme;
    theme.scheme = scheme;
    theme.page = page;
    theme.text = textTheme(baseTextTheme(), theme.textColor());

    // The app bar title is built separately rather than taken from the type scale.
    theme.appBarTitle = style(18, 800, 24, 0.2);
    theme.appBarTitle.color = theme.textColor();
    // Filled buttons: the label large style, in the button's black content colour.
    theme.buttonLabel = theme.text.labelLarge;
    // The label is black in both light and dark looks.
    theme.buttonLabel.color = QColor(Qt::black);
    return theme;
}

ThemeData LykoroTheme::light()
{
    // The arguments are the tertiary, surface, container and outline colours, in that order,
    // followed by the light page colour.
    const ColorScheme scheme = withOverrides(
        ColorScheme::tonalSpot(seed, false), 0xFFE0A21A, 0xFFFFFFFF, 0xFFFBF1E2, 0xFFEEE2CF);
    return build(scheme, QColor(0xFD, 0xF8, 0xF1));
}

ThemeData LykoroTheme::dark()
{
    // The dark look uses the same overrides in dark variants, with a brighter tertiary and a
    // near-black page.
    const ColorScheme scheme = withOverrides(
        ColorScheme::tonalSpot(seed, true), 0xFFFFC542, 0xFF1E1710, 0xFF2A2014, 0xFF3A2D1A);
    return build(scheme, QColor(0x14, 0x0F, 0x08));
}

} // namespace lykoro
