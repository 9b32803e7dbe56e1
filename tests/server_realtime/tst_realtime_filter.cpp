// Change-feed filters: what is accepted and how rows are matched.
#include "realtime_filter.h"

#include <QJsonDocument>
#include <QtTest>

using namespace lykoro::server;

// Both enums are registered as metatypes so the data tables can hold value kinds and filter
// results.
Q_DECLARE_METATYPE(lykoro::server::FilterValueKind)
Q_DECLARE_METATYPE(lykoro::server::FilterResult)

namespace {
QJsonObject row(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TstRealtimeFilter : public QObject {
    Q_OBJECT
private slots:
    // The text splits at the first '=' into column and rest, and the rest at the first '.' into
    // operator and value. So "caption=eq.a.b.c" keeps the value "a.b.c", "caption=neq.x=y" keeps
    // "x=y", and "caption=eq." gives one empty value.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("eq") << "trashed=eq.false" << true << "trashed" << QStringList{"false"};
        QTest::newRow("value with dots")
            << "caption=eq.a.b.c" << true << "caption" << QStringList{"a.b.c"};
        QTest::newRow("value with equals")
            << "caption=neq.x=y" << true << "caption" << QStringList{"x=y"};
        QTest::newRow("empty value") << "caption=eq." << true << "caption" << QStringList{""};
        QTest::newRow("gte timestamp") << "created_at=gte.2025-05-01T00:00:00+00:00" << true
                                       << "created_at" << QStringList{"2025-05-01T00:00:00+00:00"};
        // An in list must be wrapped in parentheses and is split on commas. Quoted members keep
        // their commas, a backslash escapes a quote, and spaces around members are trimmed.
        QTest::newRow("in list") << "id=in.(a,b,c)" << true << "id" << QStringList{"a", "b", "c"};
        QTest::newRow("in list quoted")
            << "id=in.(\"a,b\",c,\"x\\\"y\")" << true << "id" << QStringList{"a,b", "c", "x\"y"};
        QTest::newRow("in list trims")
            << "id=in.( a , b )" << true << "id" << QStringList{"a", "b"};
        // The rejected forms below have a missing or unbalanced list, a missing or unknown
        // operator, a not. prefix, an empty or quoted column, or no text at all.
        QTest::newRow("in without parens") << "id=in.a,b" << false << "" << QStringList{};
        QTest::newRow("in unclosed quote") << "id=in.(\"a,b)" << false << "" << QStringList{};
        QTest::newRow("in stray paren") << "id=in.(a(b)" << false << "" << QStringList{};
        QTest::newRow("no operator") << "trashed=false" << false << "" << QStringList{};
        QTest::newRow("unknown operator") << "trashed=like.x" << false << "" << QStringList{};
        QTest::newRow("negation not supported")
            << "trashed=not.eq.true" << false << "" << QStringList{};
        QTest::newRow("no column") << "=eq.1" << false << "" << QStringList{};
        QTest::newRow("no equals") << "trashed" << false << "" << QStringList{};
        QTest::newRow("column with quote") << "a'b=eq.1" << false << "" << QStringList{};
        QTest::newRow("empty") << "" << false << "" << QStringList{};
    }
    // A rejected text has to report a non-empty error. Its column and values cells are never read.
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QString error;
        const std::optional<ChangeFilter> filter = parseChangeFilter(text, &error);
        QCOMPARE(filter.has_value(), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(filter->column, "column");
        QTEST(filter->values, "values");
    }

    // Exactly 100 members parse and 101 do not, so the limit is 100 members.
    void tooManyInValues()
    {
        QStringList members;
        for (int i = 0; i < 101; ++i)
            members << QString::number(i);
        QVERIFY(!parseChangeFilter("id=in.(" + members.join(',') + ")"));
        members.removeLast();
        QVERIFY(parseChangeFilter("id=in.(" + members.join(',') + ")"));
    }

    // Parsing accepts any value text; fitting then checks the values against the column kind. A
    // bool takes "t" and "false" but not "maybe", a number takes "-12.5", and every member of an
    // in list must fit, so "(1,x)" fails. A text column takes anything, and an Unsupported kind
    // takes nothing.
    void valuesFit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<FilterValueKind>("kind");
        QTest::addColumn<bool>("fits");
        QTest::newRow("bool false") << "trashed=eq.false" << FilterValueKind::Bool << true;
        QTest::newRow("bool t") << "trashed=eq.t" << FilterValueKind::Bool << true;
        QTest::newRow("bool maybe") << "trashed=eq.maybe" << FilterValueKind::Bool << false;
        QTest::newRow("number") << "latitude=gt.-12.5" << FilterValueKind::Number << true;
        QTest::newRow("number text") << "latitude=gt.north" << FilterValueKind::Number << false;
        QTest::newRow("number list with a word")
            << "latitude=in.(1,x)" << FilterValueKind::Number << false;
        QTest::newRow("timestamp")
            << "created_at=lt.2025-05-01T12:00:00Z" << FilterValueKind::Timestamp << true;
        QTest::newRow("timestamp junk")
            << "created_at=lt.yesterday" << FilterValueKind::Timestamp << false;
        QTest::newRow("text anything") << "caption=eq.yesterday" << FilterValueKind::Text << true;
        QTest::newRow("array column") << "tags=eq.{a}" << FilterValueKind::Unsupported << false;
    }
    // The filter has to parse before its values can be checked against the kind.
    void valuesFit()
    {
        QFETCH(QString, text);
        QFETCH(FilterValueKind, kind);
        const std::optional<ChangeFilter> filter = parseChangeFilter(text);
        QVERIFY(filter);
        QString error;
        QTEST(filterValuesFit(*filter, kind, &error), "fits");
    }

    // Evaluation has three outcomes. A null cell gives NoMatch even for neq.true, while a column
    // missing from the row gives Unknown; the second is the case of a key-only old record.
    void evaluate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<FilterValueKind>("kind");
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<FilterResult>("result");
        using R = FilterResult;
        const auto B = FilterValueKind::Bool;
        const auto N = FilterValueKind::Number;
        const auto T = FilterValueKind::Text;
        const auto TS = FilterValueKind::Timestamp;
        QTest::newRow("bool eq match")
            << "trashed=eq.false" << B << row(R"({"trashed":false})") << R::Match;
        QTest::newRow("bool eq miss")
            << "trashed=eq.false" << B << row(R"({"trashed":true})") << R::NoMatch;
        QTest::newRow("bool eq f form")
            << "trashed=eq.f" << B << row(R"({"trashed":false})") << R::Match;
        QTest::newRow("bool null")
            << "trashed=eq.false" << B << row(R"({"trashed":null})") << R::NoMatch;
        QTest::newRow("bool neq null")
            << "trashed=neq.true" << B << row(R"({"trashed":null})") << R::NoMatch;
        QTest::newRow("bool missing column")
            << "trashed=eq.false" << B << row(R"({"id":"p1"})") << R::Unknown;
        // A bool column whose value arrives as the string "f" is read as false and matches.
        QTest::newRow("bool stored as text")
            << "trashed=eq.false" << B << row(R"({"trashed":"f"})") << R::Match;
        QTest::newRow("text eq") << "user_id=eq.u1" << T << row(R"({"user_id":"u1"})") << R::Match;
        // Text comparison is exact and case-sensitive, and lt/gt order strings, so "a" < "b".
        QTest::newRow("text eq is exact")
            << "user_id=eq.u1" << T << row(R"({"user_id":"U1"})") << R::NoMatch;
        QTest::newRow("text neq") << "user_id=neq.u1" << T << row(R"({"user_id":"u2"})")
                                  << R::Match;
        QTest::newRow("text lt") << "caption=lt.b" << T << row(R"({"caption":"a"})") << R::Match;
        QTest::newRow("text gt") << "caption=gt.b" << T << row(R"({"caption":"a"})") << R::NoMatch;
        QTest::newRow("text in") << "id=in.(p1,p2)" << T << row(R"({"id":"p2"})") << R::Match;
        QTest::newRow("text not in") << "id=in.(p1,p2)" << T << row(R"({"id":"p3"})") << R::NoMatch;
        QTest::newRow("text in quoted comma")
            << "id=in.(\"a,b\")" << T << row(R"({"id":"a,b"})") << R::Match;
        QTest::newRow("number lt")
            << "latitude=lt.60" << N << row(R"({"latitude":59.5})") << R::Match;
        // 60 is not lt 60 but is lte 60. Integer 1 equals "1.0" as numbers.
        QTest::newRow("number lt equal")
            << "latitude=lt.60" << N << row(R"({"latitude":60})") << R::NoMatch;
        QTest::newRow("number lte equal")
            << "latitude=lte.60" << N << row(R"({"latitude":60})") << R::Match;
        QTest::newRow("number gt")
            << "latitude=gt.60" << N << row(R"({"latitude":60.01})") << R::Match;
        QTest::newRow("number gte")
            << "latitude=gte.60" << N << row(R"({"latitude":59.99})") << R::NoMatch;
        QTest::newRow("number eq 1 vs 1.0")
            << "latitude=eq.1.0" << N << row(R"({"latitude":1})") << R::Match;
        // Numeric comparison: 9 < 10 matches, although "9" sorts after "10" as text.
        QTest::newRow("number compares numerically")
            << "latitude=lt.10" << N << row(R"({"latitude":9})") << R::Match;
        QTest::newRow("number in")
            << "latitude=in.(1,2.5)" << N << row(R"({"latitude":2.5})") << R::Match;
        QTest::newRow("number null")
            << "latitude=lt.10" << N << row(R"({"latitude":null})") << R::NoMatch;
        // Timestamps compare as instants: 12:00+02:00 is 10:00 UTC, so a row at 10:30 UTC is
        // later.
        QTest::newRow("timestamp gt across offsets")
            << "created_at=gt.2025-05-01T12:00:00+02:00" << TS
            << row(R"({"created_at":"2025-05-01T10:30:00.000000+00:00"})") << R::Match;
        // Fractions count: .123456 is before .5 seconds.
        QTest::newRow("timestamp lt micro")
            << "created_at=lt.2025-05-01T10:30:00.5Z" << TS
            << row(R"({"created_at":"2025-05-01T10:30:00.123456+00:00"})") << R::Match;
        // A space separator and a short "+00" offset are read as the same instant as the row's ISO
        // form.
        QTest::newRow("timestamp eq other form")
            << "created_at=eq.2025-05-01 10:30:00+00" << TS
            << row(R"({"created_at":"2025-05-01T10:30:00.000000+00:00"})") << R::Match;
    }
    void evaluate()
    {
        QFETCH(QString, text);
        QFETCH(FilterValueKind, kind);
        QFETCH(QJsonObject, row);
        const std::optional<ChangeFilter> filter = parseChangeFilter(text);
        QVERIFY(filter);
        QTEST(evaluateFilter(*filter, kind, row), "result");
    }
};

QTEST_GUILESS_MAIN(TstRealtimeFilter)
#include "tst_realtime_filter.moc"
