// The application's light and dark looks: which roles the application sets over the generated
// scheme, the text styles, and what the QML Theme object exposes.
#include "icon_font.h"
#include "lykoro_theme.h"
#include "theme.h"
#include "theme/color/color_roles.h"
#include "theme/color/color_scheme.h"

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <map>

using namespace lykoro;
using color::Role;

namespace {

using Overrides = std::map<Role, QRgb>;

// Roles the light look sets over the generated scheme; any role not listed here must equal the
// reference value, and each value listed must differ from it.
const Overrides kLight{
    {Role::primary, 0xFFFF8C1A},
    {Role::tertiary, 0xFFE0A21A},
    {Role::surface, 0xFFFFFFFF},
    {Role::surfaceContainer, 0xFFFBF1E2},
    {Role::surfaceContainerHigh, 0xFFFBF1E2},
    {Role::outline, 0xFFEEE2CF},
    {Role::outlineVariant, 0xFFEEE2CF},
};

// The dark look's roles set over the generated scheme. The test that compares the two looks walks
// this map, so a role added here must also differ from the light look's value unless it is
// primary.
const Overrides kDark{
    {Role::primary, 0xFFFF8C1A},
    {Role::tertiary, 0xFFFFC542},
    {Role::surface, 0xFF1E1710},
    {Role::surfaceContainer, 0xFF2A2014},
    {Role::surfaceContainerHigh, 0xFF2A2014},
    {Role::outline, 0xFF3A2D1A},
    {Role::outlineVariant, 0xFF3A2D1A},
};

// Keeps only the RGB part as six upper-case hex digits after a #, dropping alpha, so 0xFF0A0B0C
// gives #0A0B0C. Messages and literal comparisons then ignore opacity.
QString hex(QRgb argb)
{
    return QStringLiteral("#%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// Every role of the tonal-spot scheme of the seed #FF8C1A as the Material colour utilities
// compute it (the reference file), by role name; empty when the file lacks the case.
QHash<QString, QRgb> referenceRoles(bool dark)
{
    // The path comes from a compile definition. A file that cannot be opened gives an empty hash,
    // which the role test reports by naming that path.
    QFile file(QStringLiteral(THEME_REFERENCE_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or malformed document gives an empty array, so the loop does not run and the
    // result is empty.
    const QJsonArray cases
        = QJsonDocument::fromJson(file.readAll()).object().value("cases").toArray();
    for (const QJsonValue &c : cases) {
        const QJsonObject entry = c.toObject();
        // Only the case with this seed, the requested darkness and contrast 0 counts. The seed
        // compares without regard to case, so #ff8c1a also matches.
        if (entry.value("seed").toString().compare("#FF8C1A", Qt::CaseInsensitive) != 0
            || entry.value("isDark").toBool() != dark || entry.value("contrast").toDouble() != 0)
            continue;
        QHash<QString, QRgb> roles;
        const QJsonObject values = entry.value("roles").toObject();
        for (auto it = values.begin(); it != values.end(); ++it)
            roles.insert(it.key(), 0xFF000000u | it.value().toString().mid(1).toUInt(nullptr, 16));
        // The first matching case wins, and any later duplicate is ignored.
        return roles;
    }
    return {};
}

// What a role of the application's look must be: set by the application, else as generated.
QRgb expectedRole(Role role, bool dark)
{
    const Overrides &overrides = dark ? kDark : kLight;
    const auto it = overrides.find(role);
    // A role the look does not set is looked up in the reference, which is read from the file
    // again on each call. A name the reference lacks gives 0.
    return it != overrides.end() ? it->second : referenceRoles(dark).value(color::roleName(role));
}

} // namespace

// Checks the light and dark ThemeData against the reference scheme, the text style definitions,
// and the properties and helpers of the Theme object that QML uses.
class TestLykoroTheme : public QObject {
    Q_OBJECT

private slots:
    void rolesAreTheReferenceWithTheChosenOnesSet_data();
    void rolesAreTheReferenceWithTheChosenOnesSet();
    void bothLooksShareThePrimary();
    void pageBackgrounds();
    void textStyles_data();
    void textStyles();
    void textThemeKeepsOtherStyles();
    void qmlThemeExposesEveryDarkRole();
    void qmlThemeTextStylesAndHelpers();
    void iconFontDrawsNamesAsOneGlyph();
};

// Runs the role test once for each look.
void TestLykoroTheme::rolesAreTheReferenceWithTheChosenOnesSet_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestLykoroTheme::rolesAreTheReferenceWithTheChosenOnesSet()
{
    QFETCH(bool, dark);
    const QHash<QString, QRgb> reference = referenceRoles(dark);
    QVERIFY2(!reference.isEmpty(), THEME_REFERENCE_FILE);
    const ThemeData theme = dark ? LykoroTheme::dark() : LykoroTheme::light();
    QCOMPARE(theme.isDark(), dark);
    // Every role must be present in the reference by name and must match it exactly, unless the
    // look sets that role itself.
    for (Role role : color::allRoles()) {
        const QString name = color::roleName(role);
        QVERIFY2(reference.contains(name), qPrintable(name + " is not in the reference"));
        const QRgb expected = expectedRole(role, dark);
        QVERIFY2(theme.scheme.argb(role) == expected,
            qPrintable(name + ": " + hex(theme.scheme.argb(role)) + " expected " + hex(expected)));
    }
    // The set values really are changes: none of them happens to equal the generated colour.
    for (const auto &[role, value] : dark ? kDark : kLight)
        QVERIFY2(
            reference.value(color::roleName(role)) != value, qPrintable(color::roleName(role)));
    // Text on surfaces stays generated.
    QCOMPARE(hex(theme.textColor().rgba()),
        dark ? QStringLiteral("#F0DFD6") : QStringLiteral("#221A14"));
}

void TestLykoroTheme::bothLooksShareThePrimary()
{
    const ThemeData light = LykoroTheme::light();
    const ThemeData dark = LykoroTheme::dark();
    QCOMPARE(hex(light.scheme.argb(Role::primary)), QStringLiteral("#FF8C1A"));
    QCOMPARE(light.scheme.argb(Role::primary), dark.scheme.argb(Role::primary));
    // Each set role other than primary must differ between the looks, so a role given the same
    // value in both would fail here.
    for (const auto &[role, value] : kDark) {
        if (role != Role::primary)
            QVERIFY2(light.scheme.argb(role) != dark.scheme.argb(role),
                qPrintable(color::roleName(role)));
    }
}

void TestLykoroTheme::pageBackgrounds()
{
    QCOMPARE(LykoroTheme::dark().page, QColor(QStringLiteral("#140F08")));
    QCOMPARE(LykoroTheme::light().page, QColor(QStringLiteral("#FDF8F1")));
    // The page background is beside the scheme, not one of its roles.
    QVERIFY(LykoroTheme::dark().scheme.color(Role::background) != LykoroTheme::dark().page);
}

// Each row gives the weight, the line height as a ratio of size, and the pixel size. For
// headlineMedium, 36/28 at 28 px means the line height must come out as 36.
void TestLykoroTheme::textStyles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("weight");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("pixelSize");
    // Line heights the Material 3 type scale gives these styles (line height / size).
    QTest::newRow("headlineMedium") << "headlineMedium" << 800 << 36.0 / 28 << 28;
    QTest::newRow("headlineSmall") << "headlineSmall" << 700 << 32.0 / 24 << 24;
    QTest::newRow("titleLarge") << "titleLarge" << 700 << 28.0 / 22 << 22;
    QTest::newRow("titleMedium") << "titleMedium" << 700 << 24.0 / 16 << 16;
    QTest::newRow("labelLarge") << "labelLarge" << 700 << 20.0 / 14 << 14;
    QTest::newRow("bodyLarge") << "bodyLarge" << 400 << 1.5 << 16;
    QTest::newRow("bodyMedium") << "bodyMedium" << 400 << 1.5 << 14;
}

void TestLykoroTheme::textStyles()
{
    QFETCH(QString, name);
    QFETCH(int, weight);
    QFETCH(double, height);
    QFETCH(int, pixelSize);
    // Both looks are checked, because each Theme builds its styles from the look passed in and
    // colours them with that look's text colour.
    for (const ThemeData &theme : {LykoroTheme::dark(), LykoroTheme::light()}) {
        Theme object(theme);
        // The style is read by name through the meta-object, as QML reads it. A missing property
        // gives a null pointer, which fails the next check.
        auto *style = object.property(qPrintable(name)).value<TextStyle *>();
        QVERIFY(style);
        QCOMPARE(style->font().weight(), weight);
        QCOMPARE(style->font().pixelSize(), pixelSize);
        QCOMPARE(style->height(), height);
        // The line height is expected to be ratio times size, for example 1.5 × 14 = 21 for
        // bodyMedium.
        QCOMPARE(style->lineHeight(), height * pixelSize);
        QCOMPARE(style->color(), theme.textColor());
    }
}

void TestLykoroTheme::textThemeKeepsOtherStyles()
{
    // The base gets two sizes changed, so the results show that textTheme builds on the base it is
    // given and not on its own defaults.
    TextTheme base = LykoroTheme::baseTextTheme();
    base.bodySmall.font.setPixelSize(13);
    base.headlineMedium.font.setPixelSize(30);
    // The colour passed in must reach every style checked below, whether that style's other fields
    // change or not.
    const TextTheme t = LykoroTheme::textTheme(base, QColor(Qt::red));
    // Styles it does not change keep everything but the colour.
    QCOMPARE(t.bodySmall.font, base.bodySmall.font);
    QCOMPARE(t.bodySmall.height, base.bodySmall.height);
    QCOMPARE(t.titleSmall.font, base.titleSmall.font);
    QCOMPARE(t.labelSmall.font, base.labelSmall.font);
    // Changed styles keep what is not changed.
    QCOMPARE(t.headlineMedium.font.pixelSize(), 30);
    QCOMPARE(t.headlineMedium.height, base.headlineMedium.height);
    QCOMPARE(t.bodyLarge.font, base.bodyLarge.font);
    // The colour is checked on both changed and unchanged styles.
    for (const TextStyleDef *s : {&t.headlineMedium, &t.bodySmall, &t.labelLarge, &t.bodyMedium})
        QCOMPARE(s->color, QColor(Qt::red));
}

void TestLykoroTheme::qmlThemeExposesEveryDarkRole()
{
    // QML reads the roles by name through the meta-object: each must give the dark look's
    // colour as the reference and the application's settings make it.
    Theme theme;
    // The list of role names must hold exactly one entry for each role.
    QCOMPARE(theme.property("roleNames").toStringList().size(), color::kRoleCount);
    for (Role role : color::allRoles()) {
        const QString name = color::roleName(role);
        // A default Theme shows the dark look, so the expected values are the dark reference with
        // the dark overrides.
        const QColor expected = QColor::fromRgba(expectedRole(role, true));
        // Catches a role missing from the reference, which would give 0 and so a transparent
        // expected colour.
        QVERIFY2(expected.isValid() && expected.alpha() == 255, qPrintable(name));
        const QVariant value = theme.property(qPrintable(name));
        QVERIFY2(value.isValid(), qPrintable(name));
        QCOMPARE(value.value<QColor>(), expected);
        // roleColor gives the same colour by name, and an unknown name gives an invalid colour, as
        // checked at the end.
        QCOMPARE(theme.roleColor(name), expected);
    }
    // Spot checks with literal colours that do not depend on the reference file.
    QCOMPARE(theme.property("primary").value<QColor>(), QColor(QStringLiteral("#FF8C1A")));
    QCOMPARE(theme.property("secondary").value<QColor>(), QColor(QStringLiteral("#E4BFA7")));
    QCOMPARE(
        theme.property("surfaceContainerHigh").value<QColor>(), QColor(QStringLiteral("#2A2014")));
    QCOMPARE(theme.property("page").value<QColor>(), QColor(QStringLiteral("#140F08")));
    QVERIFY(!theme.roleColor(QStringLiteral("nonsense")).isValid());
}

void TestLykoroTheme::qmlThemeTextStylesAndHelpers()
{
    Theme theme;
    auto *title = theme.property("appBarTitle").value<TextStyle *>();
    QVERIFY(title);
    QCOMPARE(title->font().pixelSize(), 18);
    QCOMPARE(title->font().weight(), 800);
    // Fonts keep letter spacing in 1/64 pixel steps.
    QVERIFY(qAbs(title->font().letterSpacing() - 0.2) <= 1.0 / 64);
    QCOMPARE(title->color(), LykoroTheme::dark().textColor());
    auto *button = theme.property("buttonLabel").value<TextStyle *>();
    QVERIFY(button);
    QCOMPARE(button->color(), QColor(Qt::black));

    // withAlpha keeps the RGB channels and sets alpha from a fraction between 0 and 1. The
    // fraction is checked within a tolerance, not exactly.
    const QColor half = theme.withAlpha(QColor(10, 20, 30), 0.45);
    QCOMPARE(half.red(), 10);
    QVERIFY(qAbs(half.alphaF() - 0.45) < 0.01);
    // A fraction above 1 gives full opacity.
    QCOMPARE(theme.withAlpha(QColor(Qt::white), 2.0).alphaF(), 1.0);
}

void TestLykoroTheme::iconFontDrawsNamesAsOneGlyph()
{
    const QString family = iconFontFamily();
    // Where the icon font is absent, the test is skipped instead of failed.
    if (family.isEmpty())
        QSKIP("the Material icon font is not installed");
    QFont font(family);
    // At 22 px one ligature glyph is about 22 px wide, so any width between 10 and 30 passes.
    // Names drawn letter by letter would be wider than that.
    font.setPixelSize(22);
    const QFontMetricsF metrics(font);
    // The ligature turns the whole name into one icon about one em wide.
    for (const char *name : {"local_fire_department", "search", "arrow_back", "add_a_photo"}) {
        const qreal width = metrics.horizontalAdvance(QString::fromLatin1(name));
        QVERIFY2(
            width > 10 && width < 30, qPrintable(QStringLiteral("%1: %2").arg(name).arg(width)));
    }
    // Theme must report the same family that was found, and say that icons are available.
    QCOMPARE(Theme().property("iconFontFamily").toString(), family);
    QVERIFY(Theme().iconsAvailable());
}

QTEST_MAIN(TestLykoroTheme)
#include "tst_lykoro_theme.moc"
