/*
 * Checks the text framing of channel messages in two wire encodings, and the parsing of change
 * data carried in them. encode() turns a Message into either a V2 five-element array or a V1
 * object keyed by field name. decode() must read either form back into the same Message, so each
 * encode row also makes a round trip. The decode rows set out which frames are rejected, and the
 * change rows do the same for RealtimeChange::fromData.
 */
#include "phoenix_frame.h"
#include "realtime_change.h"

#include <QJsonDocument>
#include <QtTest>

using lykoro::RealtimeChange;
using lykoro::phoenix::Encoding;
using lykoro::phoenix::Message;

// Registering both types lets them serve as QTest data columns and be read with QFETCH.
Q_DECLARE_METATYPE(Encoding)
Q_DECLARE_METATYPE(Message)

namespace {

// JSON written with single quotes, so the tables stay readable.
QByteArray q(const char *text)
{
    // Every apostrophe becomes a double quote, so the test texts cannot contain a literal
    // apostrophe.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class TestPhoenixFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encodeBoth_data()
    {
        QTest::addColumn<Message>("message");
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<QByteArray>("expected");

        // Fields in order: join ref, ref, topic, event, payload, matching the order of the V2
        // array below.
        const Message join{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("realtime:a:1"),
            QStringLiteral("phx_join"), QJsonObject{{"access_token", "t"}}};
        // A heartbeat has no join ref. V2 writes it as null and V1 leaves the join_ref key out.
        const Message heartbeat{std::nullopt, QStringLiteral("5"), QStringLiteral("phoenix"),
            QStringLiteral("heartbeat"), QJsonObject{}};
        QTest::newRow("v2 join") << join << Encoding::V2
                                 << (q("['1','1','realtime:a:1','phx_join',{'access_token':'t'}]"));
        QTest::newRow("v2 heartbeat, null join ref")
            << heartbeat << Encoding::V2 << (q("[null,'5','phoenix','heartbeat',{}]"));
        // The expected V1 string is split only across source lines; the adjacent literals join
        // into one.
        QTest::newRow("v1 join") << join << Encoding::V1
                                 << (q("{'event':'phx_join','join_ref':'1','payload':{'access_"
                                       "token':'t'},'ref':'1','topic':'realtime:a:1'}"));
        QTest::newRow("v1 heartbeat, no join ref")
            << heartbeat << Encoding::V1
            << (q("{'event':'heartbeat','payload':{},'ref':'5','topic':'phoenix'}"));
    }
    void encodeBoth()
    {
        QFETCH(Message, message);
        QFETCH(Encoding, encoding);
        QFETCH(QByteArray, expected);
        // Compare as JSON: key order of objects is not part of the format.
        const QString encoded = lykoro::phoenix::encode(message, encoding);
        // Comparing parsed documents ignores key order and whitespace in the V1 object.
        QCOMPARE(QJsonDocument::fromJson(encoded.toUtf8()), QJsonDocument::fromJson(expected));
        // Two null documents compare equal, so without this check a malformed expected string
        // would let unparseable output pass.
        QVERIFY(!QJsonDocument::fromJson(expected).isNull());
        // And the frame reads back as the same message.
        const auto decoded = lykoro::phoenix::decode(encoded);
        QVERIFY(decoded);
        // The round trip shows that nothing is lost, including the absence of a join ref.
        QCOMPARE(*decoded, message);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("joinRef"); // "<null>" for none
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("event");

        QTest::newRow("v2 reply") << q("['1','3','realtime:x','phx_reply',{'status':'ok'}]") << true
                                  << "1"
                                  << "3"
                                  << "realtime:x"
                                  << "phx_reply";
        QTest::newRow("v2 broadcast, null refs")
            << q("[null,null,'realtime:x','postgres_changes',{'ids':[1]}]") << true << "<null>"
            << "<null>"
            << "realtime:x"
            << "postgres_changes";
        QTest::newRow("v1 reply without join_ref")
            << q("{'topic':'phoenix','event':'phx_reply','payload':{},'ref':'7'}") << true
            << "<null>"
            << "7"
            << "phoenix"
            << "phx_reply";
        // Integer refs are accepted and turned into their decimal text.
        QTest::newRow("numeric refs read as text")
            << q("[2,9,'realtime:x','phx_close',{}]") << true << "2"
            << "9"
            << "realtime:x"
            << "phx_close";
        // In V1, a missing ref or join_ref reads as none rather than rejecting the frame.
        QTest::newRow("v1 missing ref")
            << q("{'topic':'t','event':'e','payload':{}}") << true << "<null>"
            << "<null>"
            << "t"
            << "e";
        QTest::newRow("not json") << q("hello") << false << ""
                                  << ""
                                  << ""
                                  << "";
        QTest::newRow("empty") << q("") << false << ""
                               << ""
                               << ""
                               << "";
        QTest::newRow("truncated") << q("['1','1','realtime:x','phx_re") << false << ""
                                   << ""
                                   << ""
                                   << "";
        // A V2 frame must have exactly five elements; four or six are rejected.
        QTest::newRow("array of four") << q("['1','1','t','e']") << false << ""
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("array of six") << q("['1','1','t','e',{},{}]") << false << ""
                                      << ""
                                      << ""
                                      << "";
        // The payload must be an object; an array or null is rejected.
        QTest::newRow("payload not object") << q("['1','1','t','e',[1]]") << false << ""
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("payload null") << q("['1','1','t','e',null]") << false << ""
                                      << ""
                                      << ""
                                      << "";
        // The topic must be a non-empty string; a number or "" fails.
        QTest::newRow("topic number") << q("['1','1',5,'e',{}]") << false << ""
                                      << ""
                                      << ""
                                      << "";
        // A V1 object without event is rejected.
        QTest::newRow("event missing") << q("{'topic':'t','payload':{},'ref':'1'}") << false << ""
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("empty topic") << q("['1','1','','e',{}]") << false << ""
                                     << ""
                                     << ""
                                     << "";
        // A ref may be a string, null or an integer, but not an object.
        QTest::newRow("ref is object") << q("['1',{},'t','e',{}]") << false << ""
                                       << ""
                                       << ""
                                       << "";
        // A numeric ref must be a whole number that fits a signed 64-bit integer. 1.5, 1e300 and
        // 2^63 fail, while -2^63, the smallest such value, is kept and printed in full.
        QTest::newRow("ref fraction") << q("['1',1.5,'t','e',{}]") << false << ""
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("ref beyond 64 bits") << q("['1',1e300,'t','e',{}]") << false << ""
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("join ref of 2^63")
            << q("[9223372036854775808,'1','t','e',{}]") << false << ""
            << ""
            << ""
            << "";
        QTest::newRow("ref of -2^63") << q("['1',-9223372036854775808,'t','e',{}]") << true << "1"
                                      << "-9223372036854775808"
                                      << "t"
                                      << "e";
        // Top-level values other than an array or an object are rejected.
        QTest::newRow("bare string") << q("'phx_reply'") << false << ""
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("number") << q("42") << false << ""
                                << ""
                                << ""
                                << "";
    }
    void decode()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, valid);
        const auto message = lykoro::phoenix::decode(QString::fromUtf8(frame));
        QCOMPARE(message.has_value(), valid);
        // Invalid rows stop here, so their empty expected columns are never fetched.
        if (!valid)
            return;
        QFETCH(QString, joinRef);
        QFETCH(QString, ref);
        QFETCH(QString, topic);
        QFETCH(QString, event);
        // value_or maps a missing ref to the "<null>" marker used in the table.
        QCOMPARE(message->joinRef.value_or(QStringLiteral("<null>")), joinRef);
        QCOMPARE(message->ref.value_or(QStringLiteral("<null>")), ref);
        QCOMPARE(message->topic, topic);
        QCOMPARE(message->event, event);
    }

    void changeFromData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("oldRecord");
        QTest::addColumn<int>("errorCount");

        // Extra keys such as schema are allowed, and errors set to null counts as zero errors.
        QTest::newRow("insert") << (q("{'schema':'public','table':'posts','type':'INSERT','record':"
                                      "{'id':'p1'},'errors':null}"))
                                << true << int(RealtimeChange::Type::Insert) << (q("{'id':'p1'}"))
                                << QByteArray("{}") << 0;
        QTest::newRow("update with old values")
            << (q("{'table':'posts','type':'UPDATE','record':{'id':'p1','a':2},'old_record':{'id':'"
                  "p1'}}"))
            << true << int(RealtimeChange::Type::Update) << (q("{'id':'p1','a':2}"))
            << (q("{'id':'p1'}")) << 0;
        // An absent record or old_record becomes an empty object, so the expected column holds {}.
        QTest::newRow("delete has only old record")
            << (q("{'table':'posts','type':'DELETE','old_record':{'id':'p1'}}")) << true
            << int(RealtimeChange::Type::Delete) << QByteArray("{}") << (q("{'id':'p1'}")) << 0;
        // The type is matched without regard to case.
        QTest::newRow("lower-case type")
            << (q("{'table':'posts','type':'insert','record':{'id':'p1'}}")) << true
            << int(RealtimeChange::Type::Insert) << (q("{'id':'p1'}")) << QByteArray("{}") << 0;
        // Each entry of a listed errors array is kept, so one message counts as one error.
        QTest::newRow("errors listed") << (q("{'table':'posts','type':'INSERT','record':{'id':'p1'}"
                                             ",'errors':['Error 413: Payload Too Large']}"))
                                       << true << int(RealtimeChange::Type::Insert)
                                       << (q("{'id':'p1'}")) << QByteArray("{}") << 1;
        // TRUNCATE is not accepted as a change type, so fromData gives no change.
        QTest::newRow("unknown type")
            << (q("{'table':'posts','type':'TRUNCATE','record':{'id':'p1'}}")) << false << 0
            << QByteArray() << QByteArray() << 0;
        // A change without a table is rejected.
        QTest::newRow("no table") << (q("{'type':'INSERT','record':{'id':'p1'}}")) << false << 0
                                  << QByteArray() << QByteArray() << 0;
        // An INSERT needs a record, and a record must be an object.
        QTest::newRow("insert without record") << (q("{'table':'posts','type':'INSERT'}")) << false
                                               << 0 << QByteArray() << QByteArray() << 0;
        QTest::newRow("record not an object")
            << (q("{'table':'posts','type':'UPDATE','record':'p1'}")) << false << 0 << QByteArray()
            << QByteArray() << 0;
        // old_record, when present, must be an object too.
        QTest::newRow("old record not an object")
            << (q("{'table':'posts','type':'DELETE','old_record':[1]}")) << false << 0
            << QByteArray() << QByteArray() << 0;
    }
    void changeFromData()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        const auto change = RealtimeChange::fromData(QJsonDocument::fromJson(data).object());
        QCOMPARE(change.has_value(), valid);
        if (!valid)
            return;
        QFETCH(int, type);
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, oldRecord);
        QFETCH(int, errorCount);
        // The enum is compared as an int because the column holds an int.
        QCOMPARE(int(change->type), type);
        // Every valid row uses the table posts, so it is checked as a constant.
        QCOMPARE(change->table, QStringLiteral("posts"));
        QCOMPARE(change->record, QJsonDocument::fromJson(record).object());
        QCOMPARE(change->oldRecord, QJsonDocument::fromJson(oldRecord).object());
        QCOMPARE(change->errors.size(), errorCount);
    }
};

// Runs the slots without a GUI application, and the moc include supplies the class's meta-object.
QTEST_GUILESS_MAIN(TestPhoenixFrame)
#include "tst_phoenix_frame.moc"
