/*
 * Exposes one ThemeData to QML as a QObject. The constructor copies every role colour and metric
 * into its own members and wraps each text style in a child TextStyle. It also keeps the ThemeData
 * itself for lookups by role name. The helpers cover alpha, pixel-to-point conversion and the icon
 * font family.
 */
#include "theme.h"

#include "icon_font.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace lykoro {

using color::Role;

// Without explicit data the theme uses the dark look.
Theme::Theme(QObject *parent)
    : Theme(LykoroTheme::dark(), parent)
{
}

Theme::Theme(const ThemeData &d, QObject *parent)
    : QObject(parent)
    , m_data(d)
{
    // The colours are copied once at construction. Nothing here updates them later, so a different
    // look needs a new Theme.
    m_primary = d.color(Role::primary);
    m_onPrimary = d.color(Role::onPrimary);
    m_primaryContainer = d.color(Role::primaryContainer);
    m_onPrimaryContainer = d.color(Role::onPrimaryContainer);
    m_secondary = d.color(Role::secondary);
    m_onSecondary = d.color(Role::onSecondary);
    m_secondaryContainer = d.color(Role::secondaryContainer);
    m_onSecondaryContainer = d.color(Role::onSecondaryContainer);
    m_tertiary = d.color(Role::tertiary);
    m_onTertiary = d.color(Role::onTertiary);
    m_tertiaryContainer = d.color(Role::tertiaryContainer);
    m_onTertiaryContainer = d.color(Role::onTertiaryContainer);
    m_error = d.color(Role::error);
    m_onError = d.color(Role::onError);
    m_errorContainer = d.color(Role::errorContainer);
    m_onErrorContainer = d.color(Role::onErrorContainer);
    m_background = d.color(Role::background);
    m_onBackground = d.color(Role::onBackground);
    m_surface = d.color(Role::surface);
    m_onSurface = d.color(Role::onSurface);
    m_surfaceVariant = d.color(Role::surfaceVariant);
    m_onSurfaceVariant = d.color(Role::onSurfaceVariant);
    m_surfaceDim = d.color(Role::surfaceDim);
    m_surfaceBright = d.color(Role::surfaceBright);
    m_surfaceContainerLowest = d.color(Role::surfaceContainerLowest);
    m_surfaceContainerLow = d.color(Role::surfaceContainerLow);
    m_surfaceContainer = d.color(Role::surfaceContainer);
    m_surfaceContainerHigh = d.color(Role::surfaceContainerHigh);
    m_surfaceContainerHighest = d.color(Role::surfaceContainerHighest);
    m_outline = d.color(Role::outline);
    m_outlineVariant = d.color(Role::outlineVariant);
    m_shadow = d.color(Role::shadow);
    m_scrim = d.color(Role::scrim);
    m_inverseSurface = d.color(Role::inverseSurface);
    m_inverseOnSurface = d.color(Role::inverseOnSurface);
    m_inversePrimary = d.color(Role::inversePrimary);
    m_surfaceTint = d.color(Role::surfaceTint);
    m_primaryFixed = d.color(Role::primaryFixed);
    m_primaryFixedDim = d.color(Role::primaryFixedDim);
    m_onPrimaryFixed = d.color(Role::onPrimaryFixed);
    m_onPrimaryFixedVariant = d.color(Role::onPrimaryFixedVariant);
    m_secondaryFixed = d.color(Role::secondaryFixed);
    m_secondaryFixedDim = d.color(Role::secondaryFixedDim);
    m_onSecondaryFixed = d.color(Role::onSecondaryFixed);
    m_onSecondaryFixedVariant = d.color(Role::onSecondaryFixedVariant);
    m_tertiaryFixed = d.color(Role::tertiaryFixed);
    m_tertiaryFixedDim = d.color(Role::tertiaryFixedDim);
    m_onTertiaryFixed = d.color(Role::onTertiaryFixed);
    m_onTertiaryFixedVariant = d.color(Role::onTertiaryFixedVariant);
    m_page = d.page;
    // These colours are used for content over images and do not depend on the scheme.
    m_onImage = QColor(Qt::white);
    m_onImageTrack = QColor::fromRgbF(1, 1, 1, 0.18f);
    m_imageShadow = QColor::fromRgbF(0, 0, 0, 0.54f);
    m_imageBackdrop = QColor(Qt::black);
    // The role names follow the order of allRoles.
    for (Role role : color::allRoles())
        m_roleNames << color::roleName(role);

    // Each TextStyle is parented to this Theme, so Qt deletes it along with the Theme.
    auto make = [this](const TextStyleDef &shape) { return new TextStyle(shape, this); };
    m_headlineMedium = make(d.text.headlineMedium);
    m_headlineSmall = make(d.text.headlineSmall);
    m_titleLarge = make(d.text.titleLarge);
    m_titleMedium = make(d.text.titleMedium);
    m_titleSmall = make(d.text.titleSmall);
    m_labelLarge = make(d.text.labelLarge);
    m_labelMedium = make(d.text.labelMedium);
    m_labelSmall = make(d.text.labelSmall);
    m_bodyLarge = make(d.text.bodyLarge);
    m_bodyMedium = make(d.text.bodyMedium);
    m_bodySmall = make(d.text.bodySmall);
    m_appBarTitle = make(d.appBarTitle);
    m_buttonLabel = make(d.buttonLabel);

    const ThemeMetrics &m = d.metrics;
    m_cardRadius = m.cardRadius;
    m_fieldRadius = m.fieldRadius;
    m_fieldPaddingHorizontal = m.fieldPaddingHorizontal;
    m_fieldPaddingVertical = m.fieldPaddingVertical;
    m_fieldBorderWidth = m.fieldBorderWidth;
    m_fieldFocusedBorderWidth = m.fieldFocusedBorderWidth;
    m_hintOpacity = m.hintOpacity;
    m_fieldIconOpacity = m.fieldIconOpacity;
    m_buttonRadius = m.buttonRadius;
    m_buttonPaddingHorizontal = m.buttonPaddingHorizontal;
    m_buttonPaddingVertical = m.buttonPaddingVertical;
    m_iconSize = m.iconSize;
    m_messageBarRadius = m.messageBarRadius;
    m_messageBarMargin = m.messageBarMargin;
    m_fabSize = m.fabSize;
    m_fabRadius = m.fabRadius;
    m_dialogRadius = m.dialogRadius;
    m_appBarHeight = m.appBarHeight;
    m_spinSize = m.spinSize;
    m_spinStrokeWidth = m.spinStrokeWidth;
}

// Empty when the icon font could not be found.
QString Theme::iconFontFamily() const
{
    return lykoro::iconFontFamily();
}

QColor Theme::roleColor(const QString &name) const
{
    // An unknown name gives an invalid QColor rather than a fallback colour.
    if (const auto role = color::roleFromName(name))
        return m_data.color(*role);
    return QColor();
}

QColor Theme::withAlpha(const QColor &color, qreal alpha) const
{
    QColor out = color;
    // The alpha is clamped, so 1.3 becomes fully opaque and -0.2 becomes transparent. The colour
    // passed in is left unchanged.
    out.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return out;
}

// A point is 1/72 inch. At 96 dpi, 16 px gives 16 × 72 / 96 = 12 pt.
qreal Theme::points(qreal pixels) const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Falls back to 96 dpi when there is no primary screen or it reports a non-positive density.
    const qreal dotsPerInch
        = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / dotsPerInch;
}

} // namespace lykoro
