// Phoenix frames in both encodings: what is read from clients and what is written back.
#include "realtime_frame.h"

#include <QJsonDocument>
#include <QtTest>

using namespace lykoro::server;

// Both enums are registered as metatypes so data rows can carry frame versions and decode
// statuses.
Q_DECLARE_METATYPE(lykoro::server::FrameVersion)
Q_DECLARE_METATYPE(lykoro::server::DecodedFrame::Status)

class TstRealtimeFrame : public QObject {
    Q_OBJECT
private slots:
    // An empty vsn means 1.0.0, and an unknown vsn gives no version. For unknown rows the version
    // cell is never compared.
    void vsn_data()
    {
        QTest::addColumn<QString>("vsn");
        QTest::addColumn<bool>("known");
        QTest::addColumn<FrameVersion>("version");
        QTest::newRow("missing means 1.0.0") << QString() << true << FrameVersion::V1;
        QTest::newRow("1.0.0") << "1.0.0" << true << FrameVersion::V1;
        QTest::newRow("2.0.0") << "2.0.0" << true << FrameVersion::V2;
        QTest::newRow("3.0.0") << "3.0.0" << false << FrameVersion::V1;
        QTest::newRow("garbage") << "x" << false << FrameVersion::V1;
    }
    void vsn()
    {
        QFETCH(QString, vsn);
        QFETCH(bool, known);
        QFETCH(FrameVersion, version);
        const std::optional<FrameVersion> read = frameVersionFromVsn(vsn);
        QCOMPARE(read.has_value(), known);
        if (known)
            QCOMPARE(*read, version);
    }

    void decode_data()
    {
        QTest::addColumn<FrameVersion>("version");
        QTest::addColumn<QString>("text");
        QTest::addColumn<DecodedFrame::Status>("status");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("ref");

        using S = DecodedFrame::Status;
        const auto v1 = FrameVersion::V1;
        const auto v2 = FrameVersion::V2;
        // A 2.0.0 frame is an array of exactly five items: join_ref, ref, topic, event, payload.
        // The ref may be a string or a number.
        QTest::newRow("v2 join") << v2 << R"(["1","1","realtime:feed","phx_join",{"config":{}}])"
                                 << S::Ok << "realtime:feed"
                                 << "phx_join"
                                 << "1";
        QTest::newRow("v2 heartbeat, null join_ref")
            << v2 << R"([null,"5","phoenix","heartbeat",{}])" << S::Ok << "phoenix"
            << "heartbeat"
            << "5";
        QTest::newRow("v2 numeric ref")
            << v2 << R"([null,7,"phoenix","heartbeat",{}])" << S::Ok << "phoenix"
            << "heartbeat"
            << "7";
        // Four or six items, an object, a non-string topic, an empty event or an object ref all
        // make a frame Unreadable.
        QTest::newRow("v2 four elements")
            << v2 << R"(["1","1","realtime:feed","phx_join"])" << S::Unreadable << ""
            << ""
            << "";
        QTest::newRow("v2 six elements") << v2 << R"(["1","1","t","e",{},1])" << S::Unreadable << ""
                                         << ""
                                         << "";
        QTest::newRow("v2 object sent")
            << v2 << R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})"
            << S::Unreadable << ""
            << ""
            << "";
        // A non-object payload gives BadPayload, but topic, event and ref are still read, so a
        // reply can be addressed.
        QTest::newRow("v2 payload a string") << v2 << R"(["1","2","realtime:feed","phx_join","x"])"
                                             << S::BadPayload << "realtime:feed"
                                             << "phx_join"
                                             << "2";
        QTest::newRow("v2 topic a number")
            << v2 << R"(["1","2",3,"phx_join",{}])" << S::Unreadable << ""
            << ""
            << "";
        QTest::newRow("v2 empty event") << v2 << R"(["1","2","t","",{}])" << S::Unreadable << ""
                                        << ""
                                        << "";
        QTest::newRow("v2 ref an object") << v2 << R"(["1",{},"t","e",{}])" << S::Unreadable << ""
                                          << ""
                                          << "";
        QTest::newRow("not json") << v2 << "hello" << S::Unreadable << ""
                                  << ""
                                  << "";
        // Text that is not JSON is Unreadable in either version.
        QTest::newRow("truncated json") << v1 << R"({"topic":"phoenix",)" << S::Unreadable << ""
                                        << ""
                                        << "";
        QTest::newRow("empty text") << v1 << "" << S::Unreadable << ""
                                    << ""
                                    << "";
        // A 1.0.0 frame is an object with topic, event, payload and ref keys; an array is
        // Unreadable.
        QTest::newRow("v1 heartbeat")
            << v1 << R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"3"})" << S::Ok
            << "phoenix"
            << "heartbeat"
            << "3";
        QTest::newRow("v1 array sent")
            << v1 << R"([null,"5","phoenix","heartbeat",{}])" << S::Unreadable << ""
            << ""
            << "";
        // A missing payload gives BadPayload, while a missing topic makes the frame Unreadable.
        QTest::newRow("v1 without payload")
            << v1 << R"({"topic":"phoenix","event":"heartbeat","ref":"4"})" << S::BadPayload
            << "phoenix"
            << "heartbeat"
            << "4";
        QTest::newRow("v1 without topic")
            << v1 << R"({"event":"heartbeat","payload":{},"ref":"4"})" << S::Unreadable << ""
            << ""
            << "";
        QTest::newRow("v1 json scalar") << v1 << "42" << S::Unreadable << ""
                                        << ""
                                        << "";
    }
    void decode()
    {
        QFETCH(FrameVersion, version);
        QFETCH(QString, text);
        QFETCH(DecodedFrame::Status, status);
        const DecodedFrame frame = decodeFrame(text, version);
        QCOMPARE(frame.status, status);
        // Unreadable rows stop after the status check, so their empty topic, event and ref cells
        // are unused.
        if (status == DecodedFrame::Status::Unreadable)
            return;
        QTEST(frame.message.topic, "topic");
        QTEST(frame.message.event, "event");
        QFETCH(QString, ref);
        const QJsonValue readRef = frame.message.ref;
        // A numeric ref is compared through its integer text, so 7 checks against "7".
        QCOMPARE(
            readRef.isDouble() ? QString::number(readRef.toInteger()) : readRef.toString(), ref);
    }

    // join_ref is read from either encoding. A 1.0.0 frame without the key gives a null join_ref.
    void decodeKeepsJoinRefAndPayload()
    {
        const DecodedFrame frame = decodeFrame(
            R"(["7","9","realtime:a","access_token",{"access_token":"abc"}])", FrameVersion::V2);
        QCOMPARE(frame.status, DecodedFrame::Status::Ok);
        QCOMPARE(frame.message.joinRef.toString(), QStringLiteral("7"));
        QCOMPARE(frame.message.payload.value("access_token").toString(), QStringLiteral("abc"));

        const DecodedFrame v1 = decodeFrame(
            R"({"topic":"realtime:a","event":"phx_leave","payload":{},"ref":"9","join_ref":"7"})",
            FrameVersion::V1);
        QCOMPARE(v1.message.joinRef.toString(), QStringLiteral("7"));
        const DecodedFrame noJoinRef = decodeFrame(
            R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})", FrameVersion::V1);
        QVERIFY(noJoinRef.message.joinRef.isNull());
    }

    // The first two checks compare parsed documents, so key order and spacing are ignored there.
    // The push check compares exact text: compact output with nulls written out.
    void encodeShapes()
    {
        const PhoenixMessage reply{QJsonValue("1"), QJsonValue("2"), "realtime:feed", "phx_reply",
            QJsonObject{{"status", "ok"}, {"response", QJsonObject()}}};
        QCOMPARE(QJsonDocument::fromJson(encodeFrame(reply, FrameVersion::V2).toUtf8()),
            QJsonDocument::fromJson(
                R"(["1","2","realtime:feed","phx_reply",{"status":"ok","response":{}}])"));
        // vsn 1.0.0 answers carry no join_ref key.
        QCOMPARE(QJsonDocument::fromJson(encodeFrame(reply, FrameVersion::V1).toUtf8()),
            QJsonDocument::fromJson(
                R"({"topic":"realtime:feed","event":"phx_reply","payload":{"status":"ok","response":{}},"ref":"2"})"));

        const PhoenixMessage push{
            QJsonValue::Null, QJsonValue::Null, "realtime:feed", "postgres_changes", {}};
        QCOMPARE(encodeFrame(push, FrameVersion::V2),
            QStringLiteral(R"([null,null,"realtime:feed","postgres_changes",{}])"));
        const QJsonObject v1
            = QJsonDocument::fromJson(encodeFrame(push, FrameVersion::V1).toUtf8()).object();
        // A 1.0.0 push keeps the ref key with a null value rather than leaving it out.
        QVERIFY(v1.contains("ref"));
        QVERIFY(v1.value("ref").isNull());
    }

    // Change pushes are written from a shared data text; they must read as the general writer
    // would write them, to the byte.
    void changeFrameMatchesTheGeneralWriter_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QJsonObject>("data");
        // The caption holds a quote, non-ASCII letters, a newline and U+2028 to exercise escaping.
        // The record also carries an array, a number and a bool.
        const QJsonObject insert{{"type", "INSERT"}, {"schema", "public"}, {"table", "posts"},
            {"errors", QJsonValue::Null},
            {"record",
                QJsonObject{{"id", "p1"},
                    {"caption", QString::fromUtf8("Runsten \"vid\" vägen\n\u2028")},
                    {"tags", QJsonArray{"a", "b"}}, {"latitude", 59.5}, {"trashed", false}}}};
        QTest::newRow("one binding") << "realtime:feed" << QList<qint64>{42} << insert;
        // 134217727 is (1 << 27) - 1, the largest id that bindingIdsAreStable allows.
        QTest::newRow("several bindings")
            << "realtime:feed" << QList<qint64>{1, 134217727, 7} << insert;
        // The topic holds a quote, a backslash, a tab and a control character, all of which need
        // escaping.
        QTest::newRow("topic needing escapes")
            << QString::fromUtf8("realtime:\"fåglar\"\\\t\u0001") << QList<qint64>{3} << insert;
        QTest::newRow("empty data") << "realtime:x" << QList<qint64>{5} << QJsonObject();
    }
    // Builds the same push that the general writer would receive, with ids as a JSON array beside
    // the data. The fast writer's output has to equal it as exact text in both versions.
    void changeFrameMatchesTheGeneralWriter()
    {
        QFETCH(QString, topic);
        QFETCH(QList<qint64>, ids);
        QFETCH(QJsonObject, data);
        QJsonArray idArray;
        for (qint64 id : ids)
            idArray.append(id);
        const PhoenixMessage push{QJsonValue::Null, QJsonValue::Null, topic, "postgres_changes",
            QJsonObject{{"ids", idArray}, {"data", data}}};
        for (FrameVersion version : {FrameVersion::V1, FrameVersion::V2})
            QCOMPARE(encodeChangeFrame(topic, ids, encodeChangeData(data), version),
                encodeFrame(push, version));
    }

    void roundTrip_data()
    {
        QTest::addColumn<FrameVersion>("version");
        QTest::newRow("1.0.0") << FrameVersion::V1;
        QTest::newRow("2.0.0") << FrameVersion::V2;
    }
    // Encoding and then decoding has to return the same topic, event, ref and payload; the
    // non-ASCII topic checks that text survives the UTF-8 round trip.
    void roundTrip()
    {
        QFETCH(FrameVersion, version);
        const PhoenixMessage sent{QJsonValue("3"), QJsonValue("4"),
            QString::fromUtf8("realtime:fåglar"), "phx_join",
            QJsonObject{{"access_token", "t"}, {"n", 2}}};
        const DecodedFrame read = decodeFrame(encodeFrame(sent, version), version);
        QCOMPARE(read.status, DecodedFrame::Status::Ok);
        QCOMPARE(read.message.topic, sent.topic);
        QCOMPARE(read.message.event, sent.event);
        QCOMPARE(read.message.ref, sent.ref);
        QCOMPARE(read.message.payload, sent.payload);
    }
};

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstRealtimeFrame)
#include "tst_realtime_frame.moc"
