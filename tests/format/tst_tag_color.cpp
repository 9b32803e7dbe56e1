#include "format/tag_color.h"

#include <QTest>

using namespace lykoro;

namespace {

// The tag palette, index 0 to 7.
const QRgb palette[8] = {
    0xFFFF8C1A, 0xFFFFC542, 0xFFE0673A, 0xFF6BBF59, 0xFF3FA7D6, 0xFFB07CC6, 0xFFE05B88, 0xFF4DB6AC};

} // namespace

class TestTagColor : public QObject {
    Q_OBJECT

private slots:
    void tagColor_data();
    void tagColor();
    void caseVariantsAgree_data();
    void caseVariantsAgree();
};

// Expected indexes worked out by hand. The hash keeps h = (h * 31 + unit) mod 2^31 and the index
// is h mod 8; as 2^31 is a multiple of 8 and 31 = 32 - 1, the index is the sum of the
// lower-cased UTF-16 code units taken with alternating signs, the last one positive, mod 8.
// Each row shows that sum.
void TestTagColor::tagColor_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("index");

    QTest::newRow("empty") << "" << 0; // 0
    QTest::newRow("a") << "a" << 1; // 97
    QTest::newRow("abc") << "abc" << 2; // 97 - 98 + 99 = 98
    QTest::newRow("ABC") << "ABC" << 2; // as abc
    QTest::newRow("ben") << "ben" << 3; // 98 - 101 + 110 = 107
    QTest::newRow("fossil") << "fossil" << 4; // -102 + 111 - 115 + 115 - 105 + 108 = 12
    QTest::newRow("hav") << "hav" << 5; // 104 - 97 + 118 = 125
    QTest::newRow("strand") << "strand" << 6; // -115 + 116 - 114 + 97 - 110 + 100 = -26
    QTest::newRow("fågel") << "fågel" << 7; // 102 - 229 + 103 - 101 + 108 = -17
    QTest::newRow("sten") << "sten" << 2; // -115 + 116 - 101 + 110 = 10
    QTest::newRow("Sten") << "Sten" << 2; // as sten
    // A "#" stored with the tag is hashed with it.
    QTest::newRow("#sten") << "#sten" << 5; // 35 - 115 + 116 - 101 + 110 = 45
    QTest::newRow("Älg") << "Älg" << 7; // ä l g: 228 - 108 + 103 = 223
    QTest::newRow("skog") << "skog" << 0; // -115 + 107 - 111 + 103 = -16
    // Long enough for h to pass 2^31 several times on the way.
    // r u n s t e n _ i _ u p p l a n d, 17 units, the first positive:
    // 114 - 117 + 110 - 115 + 116 - 101 + 110 - 32 + 105 - 32 + 117 - 112 + 112 - 108 + 97
    // - 110 + 100 = 254
    QTest::newRow("Runsten i Uppland") << "Runsten i Uppland" << 6;
    // Capital sharp s lower-cases to ß (223); unchanged (7838) it would give index 6.
    QTest::newRow("capital sharp s") << QStringLiteral("\u1E9E") << 7;
    // Dotted capital I lower-cases to i and a combining dot: -105 + 775 = 670.
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130") << 6;
    // Outside the BMP: ADLAM CAPITAL ALIF U+1E900 lower-cases to U+1E922, hashed as its
    // surrogate pair D83A DD22: -120 + 55354 - 56610 + 121 = -1255.
    QTest::newRow("Adlam capital") << QString::fromUcs4(U"x\U0001E900y") << 1;
    // U+1F98C as D83E DD8C: -55358 + 56716 = 1358.
    QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F98C") << 6;
}

void TestTagColor::tagColor()
{
    QFETCH(QString, tag);
    QFETCH(int, index);
    const QColor color = lykoro::tagColor(tag);
    QCOMPARE(color.rgba(), palette[index]);
    QCOMPARE(color.alpha(), 255);
}

void TestTagColor::caseVariantsAgree_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("Älg / älg") << "Älg"
                               << "älg";
    QTest::newRow("ÄLG / älg") << "ÄLG"
                               << "älg";
    QTest::newRow("Adlam capital / small")
        << QString::fromUcs4(U"\U0001E900") << QString::fromUcs4(U"\U0001E922");
    QTest::newRow("ẞ / ß") << QStringLiteral("\u1E9E") << QStringLiteral("\u00DF");
}

void TestTagColor::caseVariantsAgree()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(lykoro::tagColor(a), lykoro::tagColor(b));
}

QTEST_GUILESS_MAIN(TestTagColor)
#include "tst_tag_color.moc"
