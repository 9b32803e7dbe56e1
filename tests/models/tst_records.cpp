/*
 * Checks the record types built from JSON rows: Post, Comment and Profile through fromMap,
 * LikeData's toggling, FeedMode's default and meta-type registration. Each fixture is parsed by
 * row() and handed to fromMap with fixedClock, so a missing or unreadable created_at falls back to
 * a time that no fixture contains. Success tests compare each getter with an expected Fields
 * value, then compare the whole record with one built from those Fields. Failure tests catch Error
 * through failureText and check that the message names the table, the column and the value found.
 */
#include "error.h"
#include "models/comment.h"
#include "models/feed_mode.h"
#include "models/like_data.h"
#include "models/post.h"
#include "models/profile.h"

#include <QJsonDocument>
#include <QMetaProperty>
#include <QTest>
#include <cmath>

using namespace lykoro;

// QTest::addColumn needs a metatype for every column type, so both Fields structs are declared
// here to serve as table columns.
Q_DECLARE_METATYPE(lykoro::Post::Fields)
Q_DECLARE_METATYPE(lykoro::Comment::Fields)

namespace {

// The conversions' clock in these tests: far from every time written in a row, so a fall-back
// to "now" cannot be mistaken for a parsed time.
const QDateTime fixedNow(QDate(2030, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
// A Clock that always returns fixedNow. Every fromMap call here gets it, except the one in
// postWithoutClockUsesSystemTime, which tests the default.
const Clock fixedClock = [] { return fixedNow; };

// Builds expected instants in UTC, matching the spec the records must carry.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Aborts the whole run through qFatal when a fixture is not a JSON object, so a typo in a fixture
// is not reported as a failure of the code under test.
QJsonObject row(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject())
        qFatal("bad fixture row %s: %s", json.constData(), qPrintable(error.errorString()));
    return doc.object();
}

QString show(const std::optional<QString> &v)
{
    return v ? u'"' + *v + u'"' : QStringLiteral("<none>");
}

// 17 significant digits are enough to tell any two distinct doubles apart in the text.
QString show(const std::optional<double> &v)
{
    return v ? QString::number(*v, 'g', 17) : QStringLiteral("<none>");
}

// Runs the conversion and returns the failure's text, or "<no failure>".
template <typename F> QString failureText(F convert)
{
    // Only Error is caught; any other exception escapes to QtTest and fails the test. If nothing
    // throws, the function returns "<no failure>", which contains none of the expected mentions.
    try {
        convert();
    } catch (const Error &e) {
        return e.text();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

// Slots are grouped by record type; each _data slot fills the table that its namesake runs once
// per row.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void postFromMap_data();
    void postFromMap();
    void postFromMapFails_data();
    void postFromMapFails();
    void postWithoutClockUsesSystemTime();
    void postPropertiesForViews_data();
    void postPropertiesForViews();

    void commentFromMap_data();
    void commentFromMap();
    void commentFromMapFails_data();
    void commentFromMapFails();

    void profileFromMap_data();
    void profileFromMap();
    void profileFromMapFails_data();
    void profileFromMapFails();

    void likeToggle_data();
    void likeToggle();
    void likeDataEmpty();

    void metaTypesRegistered_data();
    void metaTypesRegistered();
};

// Columns: the raw JSON, the Fields a correct Post should hold, and the two derived values isVideo
// and displayImage. Rows that leave a column out show its default: username "okänd", mediaType
// "image", createdAt fixedNow, and every optional column absent.
void TestRecords::postFromMap_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Post::Fields>("expected");
    QTest::addColumn<bool>("isVideo");
    QTest::addColumn<QString>("displayImage");

    QTest::newRow("only id and user_id") << QByteArray(R"({"id":"p1","user_id":"u1"})")
                                         << Post::Fields{.id = "p1",
                                                .userId = "u1",
                                                .username = "okänd",
                                                .mediaType = "image",
                                                .createdAt = fixedNow}
                                         << false << "";

    // Every known column is filled. A created_at with six fraction digits is kept to the
    // millisecond, 789, and trashed false is accepted even though Fields has no member for it.
    QTest::newRow("every column") << QByteArray(
        R"({"id":"p2","user_id":"u2","username":"Åsa","image_url":"https://x/full.jpg",
            "thumb_url":"https://x/t.jpg","caption":"Runsten","place_name":"Uppsala",
            "latitude":59.8586,"longitude":17.6389,"media_type":"image","tags":["sten","vikingatid"],
            "created_at":"2025-05-01T12:34:56.789012+00:00","trashed":false})")
                                  << Post::Fields{.id = "p2",
                                         .userId = "u2",
                                         .username = "Åsa",
                                         .imageUrl = "https://x/full.jpg",
                                         .thumbUrl = "https://x/t.jpg",
                                         .caption = "Runsten",
                                         .placeName = "Uppsala",
                                         .latitude = 59.8586,
                                         .longitude = 17.6389,
                                         .mediaType = "image",
                                         .tags = {"sten", "vikingatid"},
                                         .createdAt = utc(2025, 5, 1, 12, 34, 56, 789)}
                                  << false << "https://x/t.jpg";

    // null in every optional column gives the same Post as leaving the columns out; compare the
    // first row.
    QTest::newRow("null columns count as missing")
        << QByteArray(R"({"id":"p3","user_id":"u3","username":null,"image_url":null,
            "thumb_url":null,"caption":null,"place_name":null,"latitude":null,"longitude":null,
            "media_type":null,"tags":null,"created_at":null,"trashed":null})")
        << Post::Fields{.id = "p3",
               .userId = "u3",
               .username = "okänd",
               .mediaType = "image",
               .createdAt = fixedNow}
        << false << "";

    // An empty thumb_url is kept as a present empty string, not as absent. displayImage still
    // falls back to image_url, so for display an empty thumbnail counts as none.
    QTest::newRow("empty thumb_url stays, image drawn instead")
        << QByteArray(R"({"id":"p4","user_id":"u4","image_url":"https://x/a.jpg","thumb_url":"",
            "caption":"","place_name":""})")
        << Post::Fields{.id = "p4",
               .userId = "u4",
               .username = "okänd",
               .imageUrl = "https://x/a.jpg",
               .thumbUrl = "",
               .caption = "",
               .placeName = "",
               .mediaType = "image",
               .createdAt = fixedNow}
        << false << "https://x/a.jpg";

    // media_type "video" makes isVideo true. With no thumbnail, the display image is the image_url
    // itself.
    QTest::newRow("video without thumbnail") << QByteArray(
        R"({"id":"p5","user_id":"u5","image_url":"https://x/v.mp4","media_type":"video"})")
                                             << Post::Fields{.id = "p5",
                                                    .userId = "u5",
                                                    .username = "okänd",
                                                    .imageUrl = "https://x/v.mp4",
                                                    .mediaType = "video",
                                                    .createdAt = fixedNow}
                                             << true << "https://x/v.mp4";

    // The match on "video" is case-sensitive: "Video" is stored as given, but isVideo stays false.
    QTest::newRow("Video with capital V is a photo")
        << QByteArray(R"({"id":"p6","user_id":"u6","media_type":"Video"})")
        << Post::Fields{.id = "p6",
               .userId = "u6",
               .username = "okänd",
               .mediaType = "Video",
               .createdAt = fixedNow}
        << false << "";

    // The JSON integers 59 and -18 come back as the doubles 59.0 and -18.0.
    QTest::newRow("integer coordinates become reals")
        << QByteArray(R"({"id":"p7","user_id":"u7","latitude":59,"longitude":-18})")
        << Post::Fields{.id = "p7",
               .userId = "u7",
               .username = "okänd",
               .latitude = 59.0,
               .longitude = -18.0,
               .mediaType = "image",
               .createdAt = fixedNow}
        << false << "";

    // A latitude without a longitude is kept on its own, and 0 is a real value, not absent.
    QTest::newRow("only latitude") << QByteArray(R"({"id":"p8","user_id":"u8","latitude":0})")
                                   << Post::Fields{.id = "p8",
                                          .userId = "u8",
                                          .username = "okänd",
                                          .latitude = 0.0,
                                          .mediaType = "image",
                                          .createdAt = fixedNow}
                                   << false << "";

    // Non-text entries are turned into text, and both order and duplicates are kept: 7 becomes "7"
    // between the two "sten".
    QTest::newRow("tags of mixed kinds, duplicate kept")
        << QByteArray(R"({"id":"p9","user_id":"u9","tags":["sten",7,"sten"]})")
        << Post::Fields{.id = "p9",
               .userId = "u9",
               .username = "okänd",
               .mediaType = "image",
               .tags = {"sten", "7", "sten"},
               .createdAt = fixedNow}
        << false << "";

    // Each entry becomes its JSON text: null gives "null", true gives "true", numbers appear as
    // written, and objects and lists become compact JSON. Strings stay unchanged, blanks and the
    // empty string included. 12345678901234567 is above 2^53, beyond the range a double holds
    // exactly, yet it is expected digit for digit.
    QTest::newRow("tags in their text form")
        << QByteArray(R"({"id":"p10","user_id":"u10",
            "tags":[null,true,2.5,-3,12345678901234567,{"a":1},[1,"b"]," Sten ",""]})")
        << Post::Fields{.id = "p10",
               .userId = "u10",
               .username = "okänd",
               .mediaType = "image",
               .tags = {"null", "true", "2.5", "-3", "12345678901234567", R"({"a":1})",
                   R"([1,"b"])", " Sten ", ""},
               .createdAt = fixedNow}
        << false << "";

    // An empty list gives empty tags, the same as an absent column.
    QTest::newRow("empty tag list") << QByteArray(R"({"id":"p11","user_id":"u11","tags":[]})")
                                    << Post::Fields{.id = "p11",
                                           .userId = "u11",
                                           .username = "okänd",
                                           .mediaType = "image",
                                           .createdAt = fixedNow}
                                    << false << "";

    // +02:00 is two hours ahead of UTC, so 10:00 becomes 08:00 UTC.
    QTest::newRow("created_at with offset")
        << QByteArray(R"({"id":"p12","user_id":"u12","created_at":"2024-05-01T10:00:00+02:00"})")
        << Post::Fields{.id = "p12",
               .userId = "u12",
               .username = "okänd",
               .mediaType = "image",
               .createdAt = utc(2024, 5, 1, 8, 0)}
        << false << "";

    // A created_at that is not a date does not fail the row; createdAt falls back to the clock.
    QTest::newRow("created_at that is no date")
        << QByteArray(R"({"id":"p13","user_id":"u13","created_at":"förra veckan"})")
        << Post::Fields{.id = "p13",
               .userId = "u13",
               .username = "okänd",
               .mediaType = "image",
               .createdAt = fixedNow}
        << false << "";

    // A number in created_at also falls back to the clock. In postFromMapFails, by contrast, wrong
    // kinds in other columns throw.
    QTest::newRow("created_at as a number")
        << QByteArray(R"({"id":"p14","user_id":"u14","created_at":1714550400})")
        << Post::Fields{.id = "p14",
               .userId = "u14",
               .username = "okänd",
               .mediaType = "image",
               .createdAt = fixedNow}
        << false << "";

    // trashed true is accepted and stored in no field, and unknown columns such as extra are
    // ignored.
    QTest::newRow("trashed true and unknown columns are accepted")
        << QByteArray(R"({"id":"p15","user_id":"u15","trashed":true,"extra":{"x":[1]}})")
        << Post::Fields{.id = "p15",
               .userId = "u15",
               .username = "okänd",
               .mediaType = "image",
               .createdAt = fixedNow}
        << false << "";

    // Required columns only need to be text, so an empty id and user_id pass. An empty username
    // stays empty; the default replaces only an absent or null username.
    QTest::newRow("empty texts in required columns")
        << QByteArray(R"({"id":"","user_id":"","username":""})")
        << Post::Fields{.id = "",
               .userId = "",
               .username = "",
               .mediaType = "image",
               .createdAt = fixedNow}
        << false << "";
}

// Optional fields go through show so that absent and empty are told apart. createdAt is checked
// for its instant, its spec and its milliseconds. Last, the whole Post must equal one built from
// the expected Fields, so equality and the Fields constructor agree with the getters checked
// above.
void TestRecords::postFromMap()
{
    QFETCH(QByteArray, json);
    QFETCH(Post::Fields, expected);
    QFETCH(bool, isVideo);
    QFETCH(QString, displayImage);

    const Post post = Post::fromMap(row(json), fixedClock);
    QCOMPARE(post.id(), expected.id);
    QCOMPARE(post.userId(), expected.userId);
    QCOMPARE(post.username(), expected.username);
    QCOMPARE(post.imageUrl(), expected.imageUrl);
    QCOMPARE(show(post.thumbUrl()), show(expected.thumbUrl));
    QCOMPARE(show(post.caption()), show(expected.caption));
    QCOMPARE(show(post.placeName()), show(expected.placeName));
    QCOMPARE(show(post.latitude()), show(expected.latitude));
    QCOMPARE(show(post.longitude()), show(expected.longitude));
    QCOMPARE(post.mediaType(), expected.mediaType);
    QCOMPARE(post.tags(), expected.tags);
    QCOMPARE(post.createdAt(), expected.createdAt);
    QCOMPARE(post.createdAt().timeSpec(), Qt::UTC);
    QCOMPARE(post.createdAt().time().msec(), expected.createdAt.time().msec());
    QCOMPARE(post.isVideo(), isVideo);
    QCOMPARE(post.displayImage(), displayImage);
    QVERIFY(post == Post(expected));
}

// mentions lists texts the failure message must contain: the quoted column name and a description
// of the value found, e.g. nothing for a missing column, null, or a kind followed by the value,
// such as number 42.
void TestRecords::postFromMapFails_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("mentions");

    QTest::newRow("empty row") << QByteArray("{}") << QStringList{"\"id\"", "nothing"};
    QTest::newRow("missing id") << QByteArray(R"({"user_id":"u"})")
                                << QStringList{"\"id\"", "nothing"};
    QTest::newRow("null id") << QByteArray(R"({"id":null,"user_id":"u"})")
                             << QStringList{"\"id\"", "null"};
    // Required columns must be JSON text; the number 42 is refused, not converted.
    QTest::newRow("numeric id") << QByteArray(R"({"id":42,"user_id":"u"})")
                                << QStringList{"\"id\"", "number 42"};
    QTest::newRow("missing user_id")
        << QByteArray(R"({"id":"p"})") << QStringList{"\"user_id\"", "nothing"};
    // The description gives both the kind and the value, e.g. boolean true.
    QTest::newRow("boolean user_id")
        << QByteArray(R"({"id":"p","user_id":true})") << QStringList{"\"user_id\"", "boolean true"};
    QTest::newRow("numeric username") << QByteArray(R"({"id":"p","user_id":"u","username":5})")
                                      << QStringList{"\"username\"", "number 5"};
    QTest::newRow("list image_url") << QByteArray(R"({"id":"p","user_id":"u","image_url":["a"]})")
                                    << QStringList{"\"image_url\"", "list"};
    QTest::newRow("object thumb_url") << QByteArray(R"({"id":"p","user_id":"u","thumb_url":{}})")
                                      << QStringList{"\"thumb_url\"", "object"};
    QTest::newRow("numeric caption") << QByteArray(R"({"id":"p","user_id":"u","caption":1.5})")
                                     << QStringList{"\"caption\"", "number 1.5"};
    QTest::newRow("boolean place_name")
        << QByteArray(R"({"id":"p","user_id":"u","place_name":false})")
        << QStringList{"\"place_name\"", "boolean"};
    // Coordinates must be JSON numbers; the text "59.3" is refused, not parsed.
    QTest::newRow("text in latitude") << QByteArray(R"({"id":"p","user_id":"u","latitude":"59.3"})")
                                      << QStringList{"\"latitude\"", "text \"59.3\""};
    QTest::newRow("boolean longitude") << QByteArray(R"({"id":"p","user_id":"u","longitude":true})")
                                       << QStringList{"\"longitude\"", "boolean"};
    QTest::newRow("numeric media_type") << QByteArray(R"({"id":"p","user_id":"u","media_type":1})")
                                        << QStringList{"\"media_type\"", "number"};
    QTest::newRow("text in tags") << QByteArray(R"({"id":"p","user_id":"u","tags":"sten"})")
                                  << QStringList{"\"tags\"", "text \"sten\""};
    QTest::newRow("object in tags") << QByteArray(R"({"id":"p","user_id":"u","tags":{"0":"sten"}})")
                                    << QStringList{"\"tags\"", "object"};
    // trashed takes only booleans or null: the text "false" and the number 0 are refused, even
    // though both read as false.
    QTest::newRow("text in trashed") << QByteArray(R"({"id":"p","user_id":"u","trashed":"false"})")
                                     << QStringList{"\"trashed\"", "text \"false\""};
    QTest::newRow("number in trashed") << QByteArray(R"({"id":"p","user_id":"u","trashed":0})")
                                       << QStringList{"\"trashed\"", "number 0"};
    // A 500-character value must be cut in the message, which shows its start followed by an
    // ellipsis. The size check in postFromMapFails keeps the whole message under 200 characters.
    QTest::newRow("long value is shortened")
        << QByteArray(R"({"id":"p","user_id":"u","latitude":")" + QByteArray(500, 'x') + R"("})")
        << QStringList{"\"latitude\"", "text \"xxxxxxxx", "…"};
}

// Each message must name the posts table, stay under 200 characters and contain every mention. A
// row that parses without throwing fails here with "<no failure>" shown.
void TestRecords::postFromMapFails()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, mentions);
    const QString text = failureText([&] { Post::fromMap(row(json), fixedClock); });
    QVERIFY2(text.contains(QLatin1String("posts")), qPrintable(text));
    QVERIFY2(text.size() < 200, qPrintable(text));
    for (const QString &m : mentions)
        QVERIFY2(text.contains(m), qPrintable(text + QStringLiteral(" lacks ") + m));
}

// Calls fromMap with no clock and an unparsable created_at. The result must lie between two UTC
// readings taken around the call, which shows that the default clock gives the current UTC time.
void TestRecords::postWithoutClockUsesSystemTime()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Post post = Post::fromMap(row(R"({"id":"p","user_id":"u","created_at":"nej"})"));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(post.createdAt().timeSpec(), Qt::UTC);
    QVERIFY(post.createdAt() >= before);
    QVERIFY(post.createdAt() <= after);
}

// Each row reads one property by name from either full or bare. The bare rows show that absent
// optional texts read as empty strings, hasLocation reads false, and displayImage falls back to
// image_url.
void TestRecords::postPropertiesForViews_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    const QByteArray full = R"({"id":"p","user_id":"u","username":"Åsa","image_url":"I",
        "thumb_url":"T","caption":"C","place_name":"P","latitude":59.5,"longitude":17,
        "media_type":"video","tags":["a","b"],"created_at":"2024-05-01T10:00:00Z"})";
    const QByteArray bare = R"({"id":"p","user_id":"u","image_url":"I"})";

    QTest::newRow("id") << full << "id" << QVariant("p");
    QTest::newRow("userId") << full << "userId" << QVariant("u");
    QTest::newRow("username") << full << "username" << QVariant("Åsa");
    QTest::newRow("imageUrl") << full << "imageUrl" << QVariant("I");
    QTest::newRow("thumbUrl") << full << "thumbUrl" << QVariant("T");
    QTest::newRow("caption") << full << "caption" << QVariant("C");
    QTest::newRow("placeName") << full << "placeName" << QVariant("P");
    QTest::newRow("hasLocation") << full << "hasLocation" << QVariant(true);
    QTest::newRow("latitude") << full << "latitude" << QVariant(59.5);
    // The JSON integer 17 reads through the property as the double 17.0.
    QTest::newRow("longitude") << full << "longitude" << QVariant(17.0);
    QTest::newRow("mediaType") << full << "mediaType" << QVariant("video");
    QTest::newRow("tags") << full << "tags" << QVariant(QStringList{"a", "b"});
    QTest::newRow("createdAt") << full << "createdAt" << QVariant(utc(2024, 5, 1, 10, 0));
    QTest::newRow("isVideo") << full << "isVideo" << QVariant(true);
    // full has both thumb_url T and image_url I; displayImage picks T.
    QTest::newRow("displayImage") << full << "displayImage" << QVariant("T");
    QTest::newRow("absent thumbUrl") << bare << "thumbUrl" << QVariant("");
    QTest::newRow("absent caption") << bare << "caption" << QVariant("");
    QTest::newRow("absent placeName") << bare << "placeName" << QVariant("");
    QTest::newRow("no location") << bare << "hasLocation" << QVariant(false);
    QTest::newRow("bare displayImage") << bare << "displayImage" << QVariant("I");
    QTest::newRow("bare isVideo") << bare << "isVideo" << QVariant(false);
}

// Looks the property up on Post's static meta-object, requires it to exist and to be read-only,
// and reads it from the value with readOnGadget.
void TestRecords::postPropertiesForViews()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);

    const Post post = Post::fromMap(row(json), fixedClock);
    const QMetaObject &meta = Post::staticMetaObject;
    const int index = meta.indexOfProperty(property.toLatin1().constData());
    QVERIFY2(index >= 0, qPrintable(property));
    QVERIFY(!meta.property(index).isWritable());
    const QVariant value = meta.property(index).readOnGadget(&post);
    QCOMPARE(value, expected);
}

// Fields are given by position: id, userId, username, body, createdAt. post_id must be in the row,
// as commentFromMapFails shows, yet it is no member of Fields.
void TestRecords::commentFromMap_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Comment::Fields>("expected");

    QTest::newRow("every column") << QByteArray(
        R"({"id":"c1","post_id":"p1","user_id":"u1","username":"Åsa",
            "body":"Fin sten!","created_at":"2025-05-01T12:34:56.789012+00:00"})")
                                  << Comment::Fields{"c1", "u1", "Åsa", "Fin sten!",
                                         utc(2025, 5, 1, 12, 34, 56, 789)};
    // An absent body reads as empty, and an absent created_at reads as fixedNow.
    QTest::newRow("without body") << QByteArray(
        R"({"id":"c2","post_id":"p1","user_id":"u1","username":"Åsa"})")
                                  << Comment::Fields{"c2", "u1", "Åsa", "", fixedNow};
    // A null body reads as empty, and a null username gets the same default as posts.
    QTest::newRow("null body and username")
        << QByteArray(R"({"id":"c3","post_id":"p1","user_id":"u1","username":null,"body":null})")
        << Comment::Fields{"c3", "u1", "okänd", "", fixedNow};
    QTest::newRow("created_at with offset") << QByteArray(
        R"({"id":"c4","post_id":"p1","user_id":"u1","created_at":"2024-05-01T10:00:00+02:00"})")
                                            << Comment::Fields{
                                                   "c4", "u1", "okänd", "", utc(2024, 5, 1, 8, 0)};
    // "2024-99-01" has month 99, so it does not parse and the clock's time is used.
    QTest::newRow("created_at garbage")
        << QByteArray(R"({"id":"c5","post_id":"p1","user_id":"u1","created_at":"2024-99-01"})")
        << Comment::Fields{"c5", "u1", "okänd", "", fixedNow};
}

// Checks every getter, the UTC spec, and equality with a Comment built from the expected Fields.
void TestRecords::commentFromMap()
{
    QFETCH(QByteArray, json);
    QFETCH(Comment::Fields, expected);
    const Comment comment = Comment::fromMap(row(json), fixedClock);
    QCOMPARE(comment.id(), expected.id);
    QCOMPARE(comment.userId(), expected.userId);
    QCOMPARE(comment.username(), expected.username);
    QCOMPARE(comment.body(), expected.body);
    QCOMPARE(comment.createdAt(), expected.createdAt);
    QCOMPARE(comment.createdAt().timeSpec(), Qt::UTC);
    QVERIFY(comment == Comment(expected));
}

// Messages here must name the comments table, the column and the value found; this test puts no
// bound on their length.
void TestRecords::commentFromMapFails_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("mentions");

    QTest::newRow("missing post_id")
        << QByteArray(R"({"id":"c","user_id":"u"})") << QStringList{"\"post_id\"", "nothing"};
    QTest::newRow("numeric post_id") << QByteArray(R"({"id":"c","user_id":"u","post_id":7})")
                                     << QStringList{"\"post_id\"", "number 7"};
    QTest::newRow("numeric id") << QByteArray(R"({"id":1,"user_id":"u","post_id":"p"})")
                                << QStringList{"\"id\"", "number 1"};
    QTest::newRow("missing user_id")
        << QByteArray(R"({"id":"c","post_id":"p"})") << QStringList{"\"user_id\"", "nothing"};
    QTest::newRow("numeric body") << QByteArray(
        R"({"id":"c","user_id":"u","post_id":"p","body":3})")
                                  << QStringList{"\"body\"", "number 3"};
    QTest::newRow("list username")
        << QByteArray(R"({"id":"c","user_id":"u","post_id":"p","username":["a"]})")
        << QStringList{"\"username\"", "list"};
}

// failureText returns "<no failure>" if nothing throws, so a row that wrongly parses fails on the
// table check.
void TestRecords::commentFromMapFails()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, mentions);
    const QString text = failureText([&] { Comment::fromMap(row(json), fixedClock); });
    QVERIFY2(text.contains(QLatin1String("comments")), qPrintable(text));
    for (const QString &m : mentions)
        QVERIFY2(text.contains(m), qPrintable(text + QStringLiteral(" lacks ") + m));
}

// Only username is checked. A missing or null username reads as empty, with no default of the kind
// posts and comments use, and unknown columns such as a numeric created_at are ignored.
void TestRecords::profileFromMap_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("username");

    QTest::newRow("full row") << QByteArray(
        R"({"id":"u1","username":"Älgjägaren","email":"a@b.se"})")
                              << "Älgjägaren";
    QTest::newRow("no username") << QByteArray(R"({"id":"u1","email":"a@b.se"})") << "";
    QTest::newRow("null username and email")
        << QByteArray(R"({"id":"u1","username":null,"email":null})") << "";
    QTest::newRow("other columns ignored")
        << QByteArray(R"({"id":"u1","username":"x","created_at":5})") << "x";
}

void TestRecords::profileFromMap()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, username);
    QCOMPARE(Profile::fromMap(row(json)).username(), username);
}

// The success test never reads email, yet a number in it must fail, so fromMap checks the kind of
// that column too.
void TestRecords::profileFromMapFails_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("mentions");

    QTest::newRow("missing id") << QByteArray(R"({"username":"x"})")
                                << QStringList{"\"id\"", "nothing"};
    QTest::newRow("numeric id") << QByteArray(R"({"id":3,"username":"x"})")
                                << QStringList{"\"id\"", "number 3"};
    QTest::newRow("numeric email")
        << QByteArray(R"({"id":"u","email":1})") << QStringList{"\"email\"", "number 1"};
    QTest::newRow("numeric username")
        << QByteArray(R"({"id":"u","username":12})") << QStringList{"\"username\"", "number 12"};
}

// Profile::fromMap takes no clock, and its messages must name the profiles table.
void TestRecords::profileFromMapFails()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, mentions);
    const QString text = failureText([&] { Profile::fromMap(row(json)); });
    QVERIFY2(text.contains(QLatin1String("profiles")), qPrintable(text));
    for (const QString &m : mentions)
        QVERIFY2(text.contains(m), qPrintable(text + QStringLiteral(" lacks ") + m));
}

using Counts = QHash<QString, int>;
using Ids = QSet<QString>;

// counts maps post ids to like counts, and liked is the set likedByMe reports. Toggling a post
// that is in the set removes it and lowers its count; toggling any other post adds it and raises
// its count.
void TestRecords::likeToggle_data()
{
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<Ids>("liked");
    QTest::addColumn<QString>("postId");
    QTest::addColumn<Counts>("expectedCounts");
    QTest::addColumn<Ids>("expectedLiked");

    // Liking a post with no count entry starts its count at 1.
    QTest::newRow("like, no entry") << Counts{} << Ids{} << "p" << Counts{{"p", 1}} << Ids{"p"};
    QTest::newRow("like, others kept") << Counts{{"p", 2}, {"q", 5}} << Ids{"q"} << "p"
                                       << Counts{{"p", 3}, {"q", 5}} << Ids{"p", "q"};
    // Unliking p leaves q in the set, since only the toggled id changes.
    QTest::newRow("unlike") << Counts{{"p", 3}} << Ids{"p", "q"} << "p" << Counts{{"p", 2}}
                            << Ids{"q"};
    // A liked post with no count entry is taken as 1, so unliking it gives 0, not -1.
    QTest::newRow("unlike, no entry counts as 1")
        << Counts{} << Ids{"p"} << "p" << Counts{{"p", 0}} << Ids{};
    QTest::newRow("unlike, never below 0")
        << Counts{{"p", 0}} << Ids{"p"} << "p" << Counts{{"p", 0}} << Ids{};
}

// toggled is called on a const value and returns a new LikeData; before is checked afterwards to
// show it was left alone. Only the liked state is restored by a second toggle. In the row with no
// entry, counts go from none to 0 and then to 1.
void TestRecords::likeToggle()
{
    QFETCH(Counts, counts);
    QFETCH(Ids, liked);
    QFETCH(QString, postId);
    QFETCH(Counts, expectedCounts);
    QFETCH(Ids, expectedLiked);

    const LikeData before(counts, liked);
    const LikeData after = before.toggled(postId);
    QCOMPARE(after.counts(), expectedCounts);
    QCOMPARE(after.likedByMe(), expectedLiked);
    QCOMPARE(after.count(postId), expectedCounts.value(postId));
    QCOMPARE(after.isLiked(postId), expectedLiked.contains(postId));
    // The old value is untouched, and toggling twice restores the like state.
    QCOMPARE(before.counts(), counts);
    QCOMPARE(before.likedByMe(), liked);
    QCOMPARE(after.toggled(postId).isLiked(postId), liked.contains(postId));
}

// The shared empty value equals a default-constructed LikeData, reports 0 and not liked for an
// unknown id, and toggling it gives a different value. A value-initialised FeedMode must equal
// latest.
void TestRecords::likeDataEmpty()
{
    QVERIFY(LikeData::empty.counts().isEmpty());
    QVERIFY(LikeData::empty.likedByMe().isEmpty());
    QCOMPARE(LikeData::empty.count("p"), 0);
    QVERIFY(!LikeData::empty.isLiked("p"));
    QVERIFY(LikeData::empty == LikeData());
    QVERIFY(LikeData::empty.toggled("p") != LikeData::empty);
    QVERIFY(FeedMode{} == FeedMode::latest);
}

// Both element types and their QList forms must be found by their fully qualified names.
void TestRecords::metaTypesRegistered_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("Post") << QByteArray("lykoro::Post");
    QTest::newRow("Comment") << QByteArray("lykoro::Comment");
    QTest::newRow("QList<Post>") << QByteArray("QList<lykoro::Post>");
    QTest::newRow("QList<Comment>") << QByteArray("QList<lykoro::Comment>");
}

void TestRecords::metaTypesRegistered()
{
    QFETCH(QByteArray, name);
    // Found by name only when registered at start, as the QML engine needs them.
    QVERIFY2(QMetaType::fromName(name).isValid(), name.constData());
}

// Starts only a core application, since the records need no GUI.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
