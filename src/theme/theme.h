#pragma once

#include "lykoro_theme.h"
#include "text_style.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lykoro {

// The application's dark look for QML: every colour role under its own name, the page
// background, the text styles, the component metrics and the icon font.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor primary MEMBER m_primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER m_onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryContainer MEMBER m_primaryContainer CONSTANT)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER m_onPrimaryContainer CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER m_secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER m_onSecondary CONSTANT)
    Q_PROPERTY(QColor secondaryContainer MEMBER m_secondaryContainer CONSTANT)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER m_onSecondaryContainer CONSTANT)
    Q_PROPERTY(QColor tertiary MEMBER m_tertiary CONSTANT)
    Q_PROPERTY(QColor onTertiary MEMBER m_onTertiary CONSTANT)
    Q_PROPERTY(QColor tertiaryContainer MEMBER m_tertiaryContainer CONSTANT)
    Q_PROPERTY(QColor onTertiaryContainer MEMBER m_onTertiaryContainer CONSTANT)
    Q_PROPERTY(QColor error MEMBER m_error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER m_onError CONSTANT)
    Q_PROPERTY(QColor errorContainer MEMBER m_errorContainer CONSTANT)
    Q_PROPERTY(QColor onErrorContainer MEMBER m_onErrorContainer CONSTANT)
    Q_PROPERTY(QColor background MEMBER m_background CONSTANT)
    Q_PROPERTY(QColor onBackground MEMBER m_onBackground CONSTANT)
    Q_PROPERTY(QColor surface MEMBER m_surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER m_onSurface CONSTANT)
    Q_PROPERTY(QColor surfaceVariant MEMBER m_surfaceVariant CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER m_onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor surfaceDim MEMBER m_surfaceDim CONSTANT)
    Q_PROPERTY(QColor surfaceBright MEMBER m_surfaceBright CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLowest MEMBER m_surfaceContainerLowest CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLow MEMBER m_surfaceContainerLow CONSTANT)
    Q_PROPERTY(QColor surfaceContainer MEMBER m_surfaceContainer CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHigh MEMBER m_surfaceContainerHigh CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER m_surfaceContainerHighest CONSTANT)
    Q_PROPERTY(QColor outline MEMBER m_outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant MEMBER m_outlineVariant CONSTANT)
    Q_PROPERTY(QColor shadow MEMBER m_shadow CONSTANT)
    Q_PROPERTY(QColor scrim MEMBER m_scrim CONSTANT)
    Q_PROPERTY(QColor inverseSurface MEMBER m_inverseSurface CONSTANT)
    Q_PROPERTY(QColor inverseOnSurface MEMBER m_inverseOnSurface CONSTANT)
    Q_PROPERTY(QColor inversePrimary MEMBER m_inversePrimary CONSTANT)
    Q_PROPERTY(QColor surfaceTint MEMBER m_surfaceTint CONSTANT)
    Q_PROPERTY(QColor primaryFixed MEMBER m_primaryFixed CONSTANT)
    Q_PROPERTY(QColor primaryFixedDim MEMBER m_primaryFixedDim CONSTANT)
    Q_PROPERTY(QColor onPrimaryFixed MEMBER m_onPrimaryFixed CONSTANT)
    Q_PROPERTY(QColor onPrimaryFixedVariant MEMBER m_onPrimaryFixedVariant CONSTANT)
    Q_PROPERTY(QColor secondaryFixed MEMBER m_secondaryFixed CONSTANT)
    Q_PROPERTY(QColor secondaryFixedDim MEMBER m_secondaryFixedDim CONSTANT)
    Q_PROPERTY(QColor onSecondaryFixed MEMBER m_onSecondaryFixed CONSTANT)
    Q_PROPERTY(QColor onSecondaryFixedVariant MEMBER m_onSecondaryFixedVariant CONSTANT)
    Q_PROPERTY(QColor tertiaryFixed MEMBER m_tertiaryFixed CONSTANT)
    Q_PROPERTY(QColor tertiaryFixedDim MEMBER m_tertiaryFixedDim CONSTANT)
    Q_PROPERTY(QColor onTertiaryFixed MEMBER m_onTertiaryFixed CONSTANT)
    Q_PROPERTY(QColor onTertiaryFixedVariant MEMBER m_onTertiaryFixedVariant CONSTANT)

    Q_PROPERTY(QColor page MEMBER m_page CONSTANT)
    // Over a photograph the scheme does not apply: light marks with a dark shadow, on black
    // where the picture does not reach.
    Q_PROPERTY(QColor onImage MEMBER m_onImage CONSTANT)
    Q_PROPERTY(QColor onImageTrack MEMBER m_onImageTrack CONSTANT)
    Q_PROPERTY(QColor imageShadow MEMBER m_imageShadow CONSTANT)
    Q_PROPERTY(QColor imageBackdrop MEMBER m_imageBackdrop CONSTANT)
    Q_PROPERTY(QStringList roleNames MEMBER m_roleNames CONSTANT)

    Q_PROPERTY(lykoro::TextStyle *headlineMedium READ headlineMedium CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *headlineSmall READ headlineSmall CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *titleSmall READ titleSmall CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *labelLarge READ labelLarge CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *labelMedium READ labelMedium CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *labelSmall READ labelSmall CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *bodySmall READ bodySmall CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *appBarTitle READ appBarTitle CONSTANT)
    Q_PROPERTY(lykoro::TextStyle *buttonLabel READ buttonLabel CONSTANT)

    Q_PROPERTY(qreal cardRadius MEMBER m_cardRadius CONSTANT)
    Q_PROPERTY(qreal fieldRadius MEMBER m_fieldRadius CONSTANT)
    Q_PROPERTY(qreal fieldPaddingHorizontal MEMBER m_fieldPaddingHorizontal CONSTANT)
    Q_PROPERTY(qreal fieldPaddingVertical MEMBER m_fieldPaddingVertical CONSTANT)
    Q_PROPERTY(qreal fieldBorderWidth MEMBER m_fieldBorderWidth CONSTANT)
    Q_PROPERTY(qreal fieldFocusedBorderWidth MEMBER m_fieldFocusedBorderWidth CONSTANT)
    Q_PROPERTY(qreal hintOpacity MEMBER m_hintOpacity CONSTANT)
    Q_PROPERTY(qreal fieldIconOpacity MEMBER m_fieldIconOpacity CONSTANT)
    Q_PROPERTY(qreal buttonRadius MEMBER m_buttonRadius CONSTANT)
    Q_PROPERTY(qreal buttonPaddingHorizontal MEMBER m_buttonPaddingHorizontal CONSTANT)
    Q_PROPERTY(qreal buttonPaddingVertical MEMBER m_buttonPaddingVertical CONSTANT)
    Q_PROPERTY(qreal iconSize MEMBER m_iconSize CONSTANT)
    Q_PROPERTY(qreal messageBarRadius MEMBER m_messageBarRadius CONSTANT)
    Q_PROPERTY(qreal messageBarMargin MEMBER m_messageBarMargin CONSTANT)
    Q_PROPERTY(qreal fabSize MEMBER m_fabSize CONSTANT)
    Q_PROPERTY(qreal fabRadius MEMBER m_fabRadius CONSTANT)
    Q_PROPERTY(qreal dialogRadius MEMBER m_dialogRadius CONSTANT)
    Q_PROPERTY(qreal appBarHeight MEMBER m_appBarHeight CONSTANT)
    Q_PROPERTY(qreal spinSize MEMBER m_spinSize CONSTANT)
    Q_PROPERTY(qreal spinStrokeWidth MEMBER m_spinStrokeWidth CONSTANT)

    // The Material icon font's family, empty when the font is not installed. Looked up at the
    // first read: finding it lists every installed font, which the first frame need not wait for.
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    Q_PROPERTY(bool iconsAvailable READ iconsAvailable CONSTANT)

public:
    explicit Theme(QObject *parent = nullptr);
    // For tests and tools: the same properties from another look.
    Theme(const ThemeData &data, QObject *parent = nullptr);

    // The colour of a role by name, or an invalid colour for an unknown name.
    Q_INVOKABLE QColor roleColor(const QString &name) const;
    // `color` with its alpha replaced by `alpha` (0..1).
    Q_INVOKABLE QColor withAlpha(const QColor &color, qreal alpha) const;
    // A size in logical pixels as a point size, for text sizes between whole pixels (a pixel
    // size can only be whole). Text turns points into pixels at the logical DPI of the
    // primary screen, so the same DPI is used here (96 without a screen).
    Q_INVOKABLE qreal points(qreal pixels) const;

    QString iconFontFamily() const;
    bool iconsAvailable() const { return !iconFontFamily().isEmpty(); }

    TextStyle *headlineMedium() const { return m_headlineMedium; }
    TextStyle *headlineSmall() const { return m_headlineSmall; }
    TextStyle *titleLarge() const { return m_titleLarge; }
    TextStyle *titleMedium() const { return m_titleMedium; }
    TextStyle *titleSmall() const { return m_titleSmall; }
    TextStyle *labelLarge() const { return m_labelLarge; }
    TextStyle *labelMedium() const { return m_labelMedium; }
    TextStyle *labelSmall() const { return m_labelSmall; }
    TextStyle *bodyLarge() const { return m_bodyLarge; }
    TextStyle *bodyMedium() const { return m_bodyMedium; }
    TextStyle *bodySmall() const { return m_bodySmall; }
    TextStyle *appBarTitle() const { return m_appBarTitle; }
    TextStyle *buttonLabel() const { return m_buttonLabel; }

private:
    ThemeData m_data;

    QColor m_primary;
    QColor m_onPrimary;
    QColor m_primaryContainer;
    QColor m_onPrimaryContainer;
    QColor m_secondary;
    QColor m_onSecondary;
    QColor m_secondaryContainer;
    QColor m_onSecondaryContainer;
    QColor m_tertiary;
    QColor m_onTertiary;
    QColor m_tertiaryContainer;
    QColor m_onTertiaryContainer;
    QColor m_error;
    QColor m_onError;
    QColor m_errorContainer;
    QColor m_onErrorContainer;
    QColor m_background;
    QColor m_onBackground;
    QColor m_surface;
    QColor m_onSurface;
    QColor m_surfaceVariant;
    QColor m_onSurfaceVariant;
    QColor m_surfaceDim;
    QColor m_surfaceBright;
    QColor m_surfaceContainerLowest;
    QColor m_surfaceContainerLow;
    QColor m_surfaceContainer;
    QColor m_surfaceContainerHigh;
    QColor m_surfaceContainerHighest;
    QColor m_outline;
    QColor m_outlineVariant;
    QColor m_shadow;
    QColor m_scrim;
    QColor m_inverseSurface;
    QColor m_inverseOnSurface;
    QColor m_inversePrimary;
    QColor m_surfaceTint;
    QColor m_primaryFixed;
    QColor m_primaryFixedDim;
    QColor m_onPrimaryFixed;
    QColor m_onPrimaryFixedVariant;
    QColor m_secondaryFixed;
    QColor m_secondaryFixedDim;
    QColor m_onSecondaryFixed;
    QColor m_onSecondaryFixedVariant;
    QColor m_tertiaryFixed;
    QColor m_tertiaryFixedDim;
    QColor m_onTertiaryFixed;
    QColor m_onTertiaryFixedVariant;
    QColor m_page;
    QColor m_onImage;
    QColor m_onImageTrack;
    QColor m_imageShadow;
    QColor m_imageBackdrop;
    QStringList m_roleNames;

    TextStyle *m_headlineMedium;
    TextStyle *m_headlineSmall;
    TextStyle *m_titleLarge;
    TextStyle *m_titleMedium;
    TextStyle *m_titleSmall;
    TextStyle *m_labelLarge;
    TextStyle *m_labelMedium;
    TextStyle *m_labelSmall;
    TextStyle *m_bodyLarge;
    TextStyle *m_bodyMedium;
    TextStyle *m_bodySmall;
    TextStyle *m_appBarTitle;
    TextStyle *m_buttonLabel;

    qreal m_cardRadius;
    qreal m_fieldRadius;
    qreal m_fieldPaddingHorizontal;
    qreal m_fieldPaddingVertical;
    qreal m_fieldBorderWidth;
    qreal m_fieldFocusedBorderWidth;
    qreal m_hintOpacity;
    qreal m_fieldIconOpacity;
    qreal m_buttonRadius;
    qreal m_buttonPaddingHorizontal;
    qreal m_buttonPaddingVertical;
    qreal m_iconSize;
    qreal m_messageBarRadius;
    qreal m_messageBarMargin;
    qreal m_fabSize;
    qreal m_fabRadius;
    qreal m_dialogRadius;
    qreal m_appBarHeight;
    qreal m_spinSize;
    qreal m_spinStrokeWidth;
};

} // namespace lykoro
