// The dynamic colour generator: reference schemes computed independently for the application's
// seed, and properties that must hold for any seed.
#include "theme/color/cam16.h"
#include "theme/color/color_math.h"
#include "theme/color/color_roles.h"
#include "theme/color/color_scheme.h"
#include "theme/color/contrast.h"
#include "theme/color/dynamic_color.h"
#include "theme/color/dynamic_scheme.h"
#include "theme/color/hct.h"
#include "theme/color/tonal_palette.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>

using namespace lykoro::color;

namespace {

QJsonObject reference()
{
    // Read once, on first use, and shared by every test. An unreadable file gives an empty object,
    // so referenceFileLoads fails and the data functions add no rows.
    static const QJsonObject doc = [] {
        QFile file(QStringLiteral(THEME_REFERENCE_FILE));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return doc;
}

QString hex(QRgb argb)
{
    // Drops the alpha byte and writes six upper-case hex digits, so 0xFFFF8C1A becomes "#FF8C1A".
    // Comparing these strings makes failures readable.
    return QStringLiteral("#%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

QRgb parseHex(const QString &text)
{
    // Skips the leading '#', parses the rest as hexadecimal and sets alpha to opaque, so "#FF8C1A"
    // becomes 0xFFFF8C1A. Text that does not parse gives opaque black.
    return 0xFF000000u | text.mid(1).toUInt(nullptr, 16);
}

const TonalPalette &paletteByName(const DynamicScheme &s, const QString &name)
{
    // Any name other than the five listed, including "error", selects the error palette.
    if (name == QLatin1String("primary"))
        return s.primaryPalette;
    if (name == QLatin1String("secondary"))
        return s.secondaryPalette;
    if (name == QLatin1String("tertiary"))
        return s.tertiaryPalette;
    if (name == QLatin1String("neutral"))
        return s.neutralPalette;
    if (name == QLatin1String("neutralVariant"))
        return s.neutralVariantPalette;
    return s.errorPalette;
}

// The tone each role is prescribed at standard contrast, dark and light, with its palette.
struct Prescribed {
    Role role;
    const char *palette;
    double dark;
    double light;
};

// One entry per role checked by rolesLandOnPrescribedTones. Fixed roles use the same tone in both
// modes, and shadow and scrim sit at tone 0.
const Prescribed kPrescribed[] = {
    {Role::primary, "primary", 80, 40},
    {Role::onPrimary, "primary", 20, 100},
    {Role::primaryContainer, "primary", 30, 90},
    {Role::onPrimaryContainer, "primary", 90, 30},
    {Role::secondary, "secondary", 80, 40},
    {Role::onSecondary, "secondary", 20, 100},
    {Role::secondaryContainer, "secondary", 30, 90},
    {Role::onSecondaryContainer, "secondary", 90, 30},
    {Role::tertiary, "tertiary", 80, 40},
    {Role::onTertiary, "tertiary", 20, 100},
    {Role::tertiaryContainer, "tertiary", 30, 90},
    {Role::onTertiaryContainer, "tertiary", 90, 30},
    {Role::error, "error", 80, 40},
    {Role::onError, "error", 20, 100},
    {Role::errorContainer, "error", 30, 90},
    {Role::onErrorContainer, "error", 90, 30},
    {Role::background, "neutral", 6, 98},
    {Role::onBackground, "neutral", 90, 10},
    {Role::surface, "neutral", 6, 98},
    {Role::onSurface, "neutral", 90, 10},
    {Role::surfaceVariant, "neutralVariant", 30, 90},
    {Role::onSurfaceVariant, "neutralVariant", 80, 30},
    {Role::surfaceDim, "neutral", 6, 87},
    {Role::surfaceBright, "neutral", 24, 98},
    {Role::surfaceContainerLowest, "neutral", 4, 100},
    {Role::surfaceContainerLow, "neutral", 10, 96},
    {Role::surfaceContainer, "neutral", 12, 94},
    {Role::surfaceContainerHigh, "neutral", 17, 92},
    {Role::surfaceContainerHighest, "neutral", 22, 90},
    {Role::outline, "neutralVariant", 60, 50},
    {Role::outlineVariant, "neutralVariant", 30, 80},
    {Role::shadow, "neutral", 0, 0},
    {Role::scrim, "neutral", 0, 0},
    {Role::inverseSurface, "neutral", 90, 20},
    {Role::inverseOnSurface, "neutral", 20, 95},
    {Role::inversePrimary, "primary", 40, 80},
    {Role::surfaceTint, "primary", 80, 40},
    {Role::primaryFixed, "primary", 90, 90},
    {Role::primaryFixedDim, "primary", 80, 80},
    {Role::onPrimaryFixed, "primary", 10, 10},
    {Role::onPrimaryFixedVariant, "primary", 30, 30},
    {Role::secondaryFixed, "secondary", 90, 90},
    {Role::secondaryFixedDim, "secondary", 80, 80},
    {Role::onSecondaryFixed, "secondary", 10, 10},
    {Role::onSecondaryFixedVariant, "secondary", 30, 30},
    {Role::tertiaryFixed, "tertiary", 90, 90},
    {Role::tertiaryFixedDim, "tertiary", 80, 80},
    {Role::onTertiaryFixed, "tertiary", 10, 10},
    {Role::onTertiaryFixedVariant, "tertiary", 30, 30},
};

// Seeds spread over the hue circle and over chroma and tone, including near-greys and extremes.
const QRgb kSeeds[] = {0xFFFF8C1A, 0xFF4285F4, 0xFFEA4335, 0xFF34A853, 0xFFFBBC05, 0xFF6750A4,
    0xFF00FFFF, 0xFFFF00FF, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF795548, 0xFF101010, 0xFFF5F5F5,
    0xFF808080, 0xFF7D8A80, 0xFFB00020, 0xFF1B5E20};

} // namespace

class TestColor : public QObject {
    Q_OBJECT

private slots:
    void referenceFileLoads();
    void referenceRoles_data();
    void referenceRoles();
    void referencePalettes_data();
    void referencePalettes();
    void referenceKeyColors_data();
    void referenceKeyColors();
    void referenceSourceHct();
    void roleNamesMatchReferenceOrder();

    void cam16KnownColors_data();
    void cam16KnownColors();
    void hctRoundTripsEverySampledColor();
    void cam16RoundTrips();
    void solverKeepsToneAndHue_data();
    void solverKeepsToneAndHue();
    void lstarConversionsInvert();

    void rolesLandOnPrescribedTones_data();
    void rolesLandOnPrescribedTones();
    void textRolesReachTheirContrast_data();
    void textRolesReachTheirContrast();
    void higherContrastLevelNeverLowersTextContrast();
    void tertiaryHueTurnsSixtyDegrees_data();
    void tertiaryHueTurnsSixtyDegrees();
    void zeroChromaPaletteIsGrey();
    void greySeedKeepsTintedNeutrals();
    void contrastHelpers_data();
    void contrastHelpers();
};

void TestColor::referenceFileLoads()
{
    // Every reference test depends on this file, which must hold exactly two cases.
    QVERIFY2(!reference().isEmpty(), "reference schemes file missing or unreadable");
    QCOMPARE(reference().value("cases").toArray().size(), 2);
}

void TestColor::referenceRoles_data()
{
    QTest::addColumn<QRgb>("seed");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("expected");
    // One row per role in each case, tagged with the mode and role name, such as "dark primary".
    // Each row carries its own case's seed.
    for (const QJsonValue &caseValue : reference().value("cases").toArray()) {
        const QJsonObject c = caseValue.toObject();
        const bool dark = c.value("isDark").toBool();
        const QJsonObject roles = c.value("roles").toObject();
        for (auto it = roles.begin(); it != roles.end(); ++it) {
            const QString row = QStringLiteral("%1 %2").arg(dark ? "dark" : "light", it.key());
            QTest::newRow(qPrintable(row)) << parseHex(c.value("seed").toString()) << dark
                                           << it.key() << it.value().toString();
        }
    }
}

void TestColor::referenceRoles()
{
    QFETCH(QRgb, seed);
    QFETCH(bool, dark);
    QFETCH(QString, role);
    QFETCH(QString, expected);
    // Every role name in the file must be known to roleFromName.
    const auto parsed = roleFromName(role);
    QVERIFY2(parsed.has_value(), qPrintable(role));
    // The role's colour is built from the case's seed and mode, then compared as hex text.
    const ColorScheme scheme = ColorScheme::tonalSpot(seed, dark);
    QCOMPARE(hex(scheme.argb(*parsed)), expected);
}

void TestColor::referencePalettes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<int>("tone");
    QTest::addColumn<QString>("expected");
    // One row per tone of each palette in each case, tagged like "light primary T40", with the
    // palette's expected hue and chroma.
    for (const QJsonValue &caseValue : reference().value("cases").toArray()) {
        const QJsonObject c = caseValue.toObject();
        const bool dark = c.value("isDark").toBool();
        const QJsonObject palettes = c.value("palettes").toObject();
        for (auto p = palettes.begin(); p != palettes.end(); ++p) {
            const QJsonObject palette = p.value().toObject();
            const QJsonObject tones = palette.value("tones").toObject();
            for (auto t = tones.begin(); t != tones.end(); ++t) {
                const QString row
                    = QStringLiteral("%1 %2 T%3").arg(dark ? "dark" : "light", p.key(), t.key());
                QTest::newRow(qPrintable(row)) << dark << p.key() << palette.value("hue").toDouble()
                                               << palette.value("chroma").toDouble()
                                               << t.key().toInt() << t.value().toString();
            }
        }
    }
}

void TestColor::referencePalettes()
{
    QFETCH(bool, dark);
    QFETCH(QString, palette);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(int, tone);
    QFETCH(QString, expected);
    // The seed is fixed here instead of being read from the case, so every reference case must be
    // for 0xFFFF8C1A.
    const DynamicScheme scheme = DynamicScheme::tonalSpot(QRgb(0xFFFF8C1A), dark);
    const TonalPalette &p = paletteByName(scheme, palette);
    // QCOMPARE on doubles is a fuzzy comparison, so hue and chroma must match up to floating-point
    // noise.
    QCOMPARE(p.hue(), hue);
    QCOMPARE(p.chroma(), chroma);
    QCOMPARE(hex(p.tone(tone)), expected);
}

void TestColor::referenceKeyColors_data()
{
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");
    // Key colours come from the first case only and are checked against a dark scheme of the same
    // fixed seed.
    const QJsonObject first = reference().value("cases").toArray().at(0).toObject();
    const QJsonObject palettes = first.value("palettes").toObject();
    for (auto p = palettes.begin(); p != palettes.end(); ++p) {
        const QJsonObject palette = p.value().toObject();
        const QJsonObject hct = palette.value("keyColorHct").toObject();
        QTest::newRow(qPrintable(p.key()))
            << p.key() << palette.value("keyColor").toString() << hct.value("h").toDouble()
            << hct.value("c").toDouble() << hct.value("t").toDouble();
    }
}

void TestColor::referenceKeyColors()
{
    QFETCH(QString, palette);
    QFETCH(QString, expected);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);
    const DynamicScheme scheme = DynamicScheme::tonalSpot(QRgb(0xFFFF8C1A), true);
    const Hct key = paletteByName(scheme, palette).keyColor();
    QCOMPARE(hex(key.toArgb()), expected);
    // Hue, chroma and tone must match within 1e-9, which is tighter than the hex check alone.
    QVERIFY(std::abs(key.hue() - hue) < 1e-9);
    QVERIFY(std::abs(key.chroma() - chroma) < 1e-9);
    QVERIFY(std::abs(key.tone() - tone) < 1e-9);
}

void TestColor::referenceSourceHct()
{
    // Converts the first case's seed itself and checks its hue, chroma and tone against the file.
    const QJsonObject first = reference().value("cases").toArray().at(0).toObject();
    const QJsonObject expected = first.value("hct").toObject();
    const Hct hct = Hct::fromArgb(parseHex(first.value("seed").toString()));
    QVERIFY(std::abs(hct.hue() - expected.value("h").toDouble()) < 1e-9);
    QVERIFY(std::abs(hct.chroma() - expected.value("c").toDouble()) < 1e-9);
    QVERIFY(std::abs(hct.tone() - expected.value("t").toDouble()) < 1e-9);
}

void TestColor::roleNamesMatchReferenceOrder()
{
    const QJsonArray order = reference().value("roleOrder").toArray();
    // Both role count and order are pinned. The i-th entry of allRoles() must have the i-th name
    // in the file, and that name must map back to the same role.
    QCOMPARE(order.size(), kRoleCount);
    for (int i = 0; i < kRoleCount; ++i) {
        QCOMPARE(roleName(allRoles()[i]), order.at(i).toString());
        QCOMPARE(roleFromName(order.at(i).toString()), std::optional<Role>(allRoles()[i]));
    }
    // An unknown name gives an empty optional rather than a role.
    QVERIFY(!roleFromName(u"notARole").has_value());
}

void TestColor::cam16KnownColors_data()
{
    // Published CAM16 correlates of the sRGB primaries and white under standard conditions.
    QTest::addColumn<QRgb>("argb");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("j");
    QTest::newRow("red") << QRgb(0xFFFF0000) << 27.408 << 113.357 << 46.445;
    QTest::newRow("green") << QRgb(0xFF00FF00) << 142.139 << 108.410 << 79.331;
    QTest::newRow("blue") << QRgb(0xFF0000FF) << 282.788 << 87.230 << 25.465;
    QTest::newRow("white") << QRgb(0xFFFFFFFF) << 209.492 << 2.869 << 100.0;
    // Black is expected to give zero for all three correlates.
    QTest::newRow("black") << QRgb(0xFF000000) << 0.0 << 0.0 << 0.0;
}

void TestColor::cam16KnownColors()
{
    QFETCH(QRgb, argb);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, j);
    const Cam16 cam = Cam16::fromArgb(argb);
    // Each correlate must be within 0.001; a failure prints the computed value to six decimals.
    QVERIFY2(std::abs(cam.hue - hue) < 0.001, qPrintable(QString::number(cam.hue, 'f', 6)));
    QVERIFY2(
        std::abs(cam.chroma - chroma) < 0.001, qPrintable(QString::number(cam.chroma, 'f', 6)));
    QVERIFY2(std::abs(cam.j - j) < 0.001, qPrintable(QString::number(cam.j, 'f', 6)));
}

void TestColor::hctRoundTripsEverySampledColor()
{
    // Every colour of a 6-step grid over the sRGB cube, plus all greys: solving for its own hue,
    // chroma and tone must give the colour back exactly.
    int checked = 0;
    QStringList failures;
    auto check = [&](QRgb argb) {
        const Hct hct = Hct::fromArgb(argb);
        const QRgb back = Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb();
        ++checked;
        // Only the first ten mismatches are kept, as "#input->#output", to keep the message short.
        if (back != argb && failures.size() < 10)
            failures << hex(argb) + QStringLiteral("->") + hex(back);
    };
    // Steps of 6 visit 0, 6, ..., 252, giving 43 values per channel and 43³ = 79507 colours.
    // Channel value 255 only appears among the greys.
    for (int r = 0; r <= 255; r += 6)
        for (int g = 0; g <= 255; g += 6)
            for (int b = 0; b <= 255; b += 6)
                check(qRgb(r, g, b));
    // All 256 greys, bringing the total to 79763.
    for (int v = 0; v <= 255; ++v)
        check(qRgb(v, v, v));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(' ')));
    // Guards against the loops being cut short: fewer than 79000 checks fails the test.
    QVERIFY(checked > 79000);
}

void TestColor::cam16RoundTrips()
{
    // Steps of 15 give 18 values per channel, from 0 to 255 inclusive, so 5832 colours.
    for (int r = 0; r <= 255; r += 15) {
        for (int g = 0; g <= 255; g += 15) {
            for (int b = 0; b <= 255; b += 15) {
                const QRgb argb = qRgb(r, g, b);
                const Cam16 cam = Cam16::fromArgb(argb);
                // First round trip: a colour's CAM16 converts straight back to the same colour.
                QCOMPARE(hex(cam.toArgb()), hex(argb));
                // Second round trip: rebuilding from J, chroma and hue alone must give the same
                // colour.
                const Cam16 rebuilt = Cam16::fromJch(cam.j, cam.chroma, cam.hue);
                QCOMPARE(hex(rebuilt.toArgb()), hex(argb));
            }
        }
    }
}

void TestColor::solverKeepsToneAndHue_data()
{
    QTest::addColumn<double>("hue");
    // 24 rows, with hue 0 to 345 in steps of 15.
    for (double hue = 0; hue < 360; hue += 15)
        QTest::newRow(qPrintable(QStringLiteral("hue %1").arg(hue))) << hue;
}

void TestColor::solverKeepsToneAndHue()
{
    QFETCH(double, hue);
    // Chromas up to 200 include requests no sRGB colour can reach. There the solver must give up
    // chroma rather than tone or hue.
    for (double chroma : {0.0, 8.0, 16.0, 36.0, 60.0, 120.0, 200.0}) {
        // Tones 2, 8, ..., 98, which is 17 per chroma.
        for (double tone = 2; tone <= 98; tone += 6) {
            const Hct hct = Hct::from(hue, chroma, tone);
            // Describes the request and the answer for failure messages.
            const QString where = QStringLiteral("c %1 t %2 -> %3 (h %4 c %5 t %6)")
                                      .arg(chroma)
                                      .arg(tone)
                                      .arg(hex(hct.toArgb()))
                                      .arg(hct.hue())
                                      .arg(hct.chroma())
                                      .arg(hct.tone());
            // Tone is exact up to rounding to 8-bit channels.
            QVERIFY2(std::abs(hct.tone() - tone) < 0.5, qPrintable(where));
            // Chroma is never more than asked for, beyond rounding and the small CAM16 chroma
            // that even neutral greys have.
            QVERIFY2(hct.chroma() <= chroma + 3.0, qPrintable(where));
            // A colourful answer keeps the hue; near-greys and the darkest tones, where 8-bit
            // channels are too coarse, have no precise hue.
            if (hct.chroma() > 10 && tone >= 8)
                QVERIFY2(differenceDegrees(hct.hue(), hue) < 4.0, qPrintable(where));
        }
    }
}

void TestColor::lstarConversionsInvert()
{
    // 201 values of L* from 0 to 100 in half steps; the two conversions must invert each other
    // within 1e-9.
    for (double lstar = 0; lstar <= 100; lstar += 0.5)
        QVERIFY(std::abs(lstarFromY(yFromLstar(lstar)) - lstar) < 1e-9);
    // The end points map to pure black and pure white.
    QCOMPARE(argbFromLstar(0), QRgb(0xFF000000));
    QCOMPARE(argbFromLstar(100), QRgb(0xFFFFFFFF));
    QCOMPARE(hex(argbFromLstar(50)), QStringLiteral("#777777"));
}

void TestColor::rolesLandOnPrescribedTones_data()
{
    QTest::addColumn<QRgb>("seed");
    QTest::addColumn<bool>("dark");
    // Two rows per seed, dark and light, for 36 rows tagged with the seed's hex and the mode.
    for (QRgb seed : kSeeds) {
        QTest::newRow(qPrintable(hex(seed) + " dark")) << seed << true;
        QTest::newRow(qPrintable(hex(seed) + " light")) << seed << false;
    }
}

void TestColor::rolesLandOnPrescribedTones()
{
    QFETCH(QRgb, seed);
    QFETCH(bool, dark);
    const DynamicScheme dynamic = DynamicScheme::tonalSpot(seed, dark);
    const ColorScheme scheme = ColorScheme::fromDynamic(dynamic);
    // fromDynamic keeps the scheme's mode.
    QCOMPARE(scheme.isDark(), dark);
    for (const Prescribed &p : kPrescribed) {
        // The role's tone for this mode. Its colour must equal the named palette's colour at that
        // tone exactly.
        const double tone = dark ? p.dark : p.light;
        const QRgb expected = paletteByName(dynamic, QLatin1String(p.palette)).tone(tone);
        QVERIFY2(scheme.argb(p.role) == expected,
            qPrintable(
                roleName(p.role) + ": " + hex(scheme.argb(p.role)) + " expected " + hex(expected)));
        // The final colour's L* must also lie within 0.5 of the prescribed tone, allowing for
        // 8-bit rounding.
        QVERIFY2(std::abs(lstarFromArgb(scheme.argb(p.role)) - tone) < 0.5,
            qPrintable(roleName(p.role)));
    }
}

void TestColor::textRolesReachTheirContrast_data()
{
    // Same seeds and modes as rolesLandOnPrescribedTones.
    rolesLandOnPrescribedTones_data();
}

void TestColor::textRolesReachTheirContrast()
{
    QFETCH(QRgb, seed);
    QFETCH(bool, dark);
    const ColorScheme s = ColorScheme::tonalSpot(seed, dark);
    // Each pair gives a foreground, a background and the least contrast ratio it must reach. Most
    // pairs need 4.5; background and surface-variant text need 3.0.
    const struct {
        Role fg, bg;
        double ratio;
    } pairs[] = {
        {Role::onPrimary, Role::primary, 4.5},
        {Role::onSecondary, Role::secondary, 4.5},
        {Role::onTertiary, Role::tertiary, 4.5},
        {Role::onError, Role::error, 4.5},
        {Role::onSurface, Role::surface, 4.5},
        {Role::onSurface, Role::surfaceContainerHighest, 4.5},
        {Role::onBackground, Role::background, 3.0},
        {Role::onPrimaryContainer, Role::primaryContainer, 4.5},
        {Role::onSurfaceVariant, Role::surfaceVariant, 3.0},
        {Role::inverseOnSurface, Role::inverseSurface, 4.5},
        {Role::onPrimaryFixed, Role::primaryFixedDim, 4.5},
    };
    for (const auto &p : pairs) {
        // Measured on the final 8-bit colours, allowing for their rounding.
        const double ratio
            = contrast::ratioOfTones(lstarFromArgb(s.argb(p.fg)), lstarFromArgb(s.argb(p.bg)));
        // A ratio up to 0.05 below the target is accepted as rounding.
        QVERIFY2(ratio >= p.ratio - 0.05,
            qPrintable(roleName(p.fg) + " on " + roleName(p.bg) + ": " + QString::number(ratio)));
    }
}

void TestColor::higherContrastLevelNeverLowersTextContrast()
{
    for (QRgb seed : kSeeds) {
        for (bool dark : {true, false}) {
            double previous = 0;
            // Levels run in ascending order, and previous starts at 0, so the first level always
            // passes the ordering check.
            for (double level : {-1.0, 0.0, 0.5, 1.0}) {
                const DynamicScheme d = DynamicScheme::tonalSpot(seed, dark, level);
                const double ratio = contrast::ratioOfTones(
                    resolvedTone(Role::onSurface, d), resolvedTone(Role::surface, d));
                // onSurface against surface must not lose contrast as the level rises, up to 1e-9.
                QVERIFY2(ratio >= previous - 1e-9, qPrintable(hex(seed)));
                // Against the hardest surface the curve's ratio is met, or the tone is as far
                // as it can go.
                const double onSurface = resolvedTone(Role::onSurface, d);
                // The surface nearest in tone to onSurface: surfaceBright in dark schemes and
                // surfaceDim in light ones.
                const double hardest
                    = resolvedTone(dark ? Role::surfaceBright : Role::surfaceDim, d);
                // The contrast that the onSurface role's curve asks for at this level.
                const double wanted = dynamicColor(Role::onSurface).contrastCurve.get(level);
                QVERIFY(contrast::ratioOfTones(onSurface, hardest) >= wanted - 0.05
                    || onSurface == (dark ? 100.0 : 0.0));
                previous = ratio;
                // Accents stay 10 tones apart from their containers at every level.
                const double gap = std::abs(
                    resolvedTone(Role::primary, d) - resolvedTone(Role::primaryContainer, d));
                QVERIFY2(gap >= 10.0 - 1e-9, qPrintable(hex(seed)));
            }
        }
    }
}

void TestColor::tertiaryHueTurnsSixtyDegrees_data()
{
    QTest::addColumn<QRgb>("seed");
    for (QRgb seed : kSeeds)
        QTest::newRow(qPrintable(hex(seed))) << seed;
}

void TestColor::tertiaryHueTurnsSixtyDegrees()
{
    QFETCH(QRgb, seed);
    const Hct source = Hct::fromArgb(seed);
    const DynamicScheme d = DynamicScheme::tonalSpot(seed, true);
    // The expected tertiary hue wraps around 360, so a source hue of 330 gives 30.
    const double expected = sanitizeDegrees(source.hue() + 60.0);
    QVERIFY(std::abs(d.tertiaryPalette.hue() - expected) < 1e-9);
    // Palette chromas are pinned for every seed: 36 for primary and 24 for tertiary. The error hue
    // is pinned at 25.
    QCOMPARE(d.tertiaryPalette.chroma(), 24.0);
    QCOMPARE(d.primaryPalette.hue(), source.hue());
    QCOMPARE(d.primaryPalette.chroma(), 36.0);
    QCOMPARE(d.errorPalette.hue(), 25.0);
    // The generated colours themselves show the turn.
    for (Role role : {Role::tertiary, Role::tertiaryContainer, Role::onTertiaryContainer}) {
        // Hue is measured on the resolved 8-bit colours, so 3 degrees of slack is allowed.
        const Hct hct = Hct::fromArgb(resolvedArgb(role, d));
        QVERIFY2(differenceDegrees(hct.hue(), expected) < 3.0,
            qPrintable(roleName(role) + " " + QString::number(hct.hue())));
    }
}

void TestColor::zeroChromaPaletteIsGrey()
{
    for (double hue : {0.0, 56.2, 200.0, 359.0}) {
        // Hues are spread around the circle because, with zero chroma, the hue must not matter.
        const TonalPalette p = TonalPalette::fromHueAndChroma(hue, 0.0);
        for (int tone = 0; tone <= 100; tone += 5) {
            const QRgb c = p.tone(tone);
            QVERIFY(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
            // Each tone must also equal the plain grey of that L*.
            QCOMPARE(c, argbFromLstar(tone));
        }
    }
}

void TestColor::greySeedKeepsTintedNeutrals()
{
    // A grey seed still has a (weak) hue; the scheme takes it and gives every palette its fixed
    // chroma, so neutrals come out faintly tinted rather than grey.
    const Hct grey = Hct::fromArgb(0xFF808080);
    // The grey seed must be nearly achromatic for the test to mean anything.
    QVERIFY(grey.chroma() < 3.0);
    const DynamicScheme d = DynamicScheme::tonalSpot(QRgb(0xFF808080), true);
    // The neutral palette takes the grey's weak hue, with the fixed chroma 6.
    QCOMPARE(d.neutralPalette.hue(), grey.hue());
    QCOMPARE(d.neutralPalette.chroma(), 6.0);
    const Hct surfaceHigh = Hct::fromArgb(resolvedArgb(Role::surfaceContainerHigh, d));
    // The resolved surface colour stays faintly tinted, with chroma between 2 and 8.
    QVERIFY(surfaceHigh.chroma() > 2.0 && surfaceHigh.chroma() < 8.0);
    const Hct primary = Hct::fromArgb(resolvedArgb(Role::primary, d));
    // Primary reaches its fixed chroma of 36 within 2, despite the grey seed.
    QVERIFY(std::abs(primary.chroma() - 36.0) < 2.0);
}

void TestColor::contrastHelpers_data()
{
    QTest::addColumn<double>("tone");
    QTest::addColumn<double>("ratio");
    // 7 tones × 4 ratios give 28 rows, tagged like "T50 4.5:1".
    for (double tone : {0.0, 10.0, 30.0, 50.0, 70.0, 90.0, 100.0})
        for (double ratio : {1.5, 3.0, 4.5, 7.0})
            QTest::newRow(qPrintable(QStringLiteral("T%1 %2:1").arg(tone).arg(ratio)))
                << tone << ratio;
}

void TestColor::contrastHelpers()
{
    QFETCH(double, tone);
    QFETCH(double, ratio);
    // The full tone range gives the 21:1 maximum, and equal tones give 1:1.
    QCOMPARE(contrast::ratioOfTones(0, 100), 21.0);
    QCOMPARE(contrast::ratioOfTones(tone, tone), 1.0);
    const double light = contrast::lighter(tone, ratio);
    // A negative result means no lighter tone reaches the ratio; in that case even tone 100 falls
    // short, within 0.05.
    if (light >= 0) {
        QVERIFY(light > tone);
        QVERIFY(contrast::ratioOfTones(light, tone) >= ratio);
    } else {
        QVERIFY(contrast::ratioOfTones(100, tone) < ratio + 0.05);
    }
    // darker() follows the same rule, towards tone 0.
    const double dark = contrast::darker(tone, ratio);
    if (dark >= 0) {
        QVERIFY(dark < tone);
        QVERIFY(contrast::ratioOfTones(dark, tone) >= ratio);
    } else {
        QVERIFY(contrast::ratioOfTones(0, tone) < ratio + 0.05);
    }
    // foregroundTone always answers within 0 to 100, whether or not the ratio can be met.
    const double fg = foregroundTone(tone, ratio);
    QVERIFY(fg >= 0 && fg <= 100);
    // When some tone reaches the ratio, the chosen one does.
    if (light >= 0 || dark >= 0)
        QVERIFY(contrast::ratioOfTones(fg, tone) >= ratio);
}

QTEST_GUILESS_MAIN(TestColor)
#include "tst_color.moc"
