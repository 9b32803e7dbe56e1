#include "format/tag_color.h"

#include <QTest>

using namespace lykoro;

namespace {

const QRgb palette[8] = {
    0xFFFF8C1A, 0xFFFFC542, 0xFFE0673A, 0xFF6BBF59, 0xFF3FA7D6, 0xFFB07CC6, 0xFFE05B88, 0xFF4DB6AC};

// The palette index from the hash written as a polynomial: sum of unit * 31^k over the
// lower-cased code units (given here by hand), reduced mod 2^31 at the end. Independent of the
// step-by-step form in the code under test.
int expectedIndex(const std::vector<char16_t> &lowerUnits)
{
    quint64 sum = 0;
    quint64 power = 1;
    for (auto it = lowerUnits.rbegin(); it != lowerUnits.rend(); ++it) {
        sum = (sum + *it * power) % (quint64(1) << 31);
        power = (power * 31) % (quint64(1) << 31);
    }
    return int(sum % 8);
}

} // namespace

class TestTagColor : public QObject {
    Q_OBJECT

private slots:
    void tagColor_data();
    void tagColor();
    void caseVariantsAgree_data();
    void caseVariantsAgree();
};

void TestTagColor::tagColor_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("index");

    QTest::newRow("abc") << "abc" << 2;
    QTest::newRow("ABC") << "ABC" << 2;
    QTest::newRow("a") << "a" << 1;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("sten") << "sten" << expectedIndex({u's', u't', u'e', u'n'});
    QTest::newRow("#sten") << "#sten" << expectedIndex({u'#', u's', u't', u'e', u'n'});
    QTest::newRow("Älg") << "Älg" << expectedIndex({u'ä', u'l', u'g'});
    // Long enough for the hash to pass 2^31 several times.
    QTest::newRow("Runsten i Uppland")
        << "Runsten i Uppland"
        << expectedIndex({u'r', u'u', u'n', u's', u't', u'e', u'n', u' ', u'i', u' ', u'u', u'p',
               u'p', u'l', u'a', u'n', u'd'});
    // Capital sharp s lower-cases to ß; unchanged it would land on another colour.
    QTest::newRow("capital sharp s") << QStringLiteral("\u1E9E") << expectedIndex({u'\u00DF'});
    // Dotted capital I lower-cases to i and a combining dot (two code units).
    QTest::newRow("dotted capital I")
        << QStringLiteral("\u0130") << expectedIndex({u'i', u'\u0307'});
    // Outside the BMP: ADLAM CAPITAL ALIF U+1E900 lower-cases to U+1E922, hashed as its
    // surrogate pair.
    QTest::newRow("Adlam capital")
        << QString::fromUcs4(U"x\U0001E900y") << expectedIndex({u'x', 0xD83A, 0xDD22, u'y'});
    QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F98C") << expectedIndex({0xD83E, 0xDD8C});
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
