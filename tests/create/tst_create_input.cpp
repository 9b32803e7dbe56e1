#include "create_post_input.h"

#include <QTest>

using namespace lykoro;

Q_DECLARE_METATYPE(lykoro::MediaKind)

// The form's rules that need no screen: adding and removing tags, the stored video extension
// and which dropped files are taken.
class TestCreateInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addTag_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("cleared");

        const QStringList none;
        const QStringList eight{"a", "b", "c", "d", "e", "f", "g", "h"};
        QTest::newRow("trimmed, trailing comma gone")
            << none << "  Viking, " << QStringList{"Viking"} << true;
        QTest::newRow("same tag in other case: nothing added, field cleared")
            << QStringList{"Viking"} << "viking" << QStringList{"Viking"} << true;
        QTest::newRow("commas inside removed") << none << "a,b" << QStringList{"ab"} << true;
        QTest::newRow("letter case kept") << none << "BirKa" << QStringList{"BirKa"} << true;
        QTest::newRow("appended last")
            << QStringList{"sten"} << "natur" << QStringList{"sten", "natur"} << true;
        QTest::newRow("eighth tag taken") << eight.mid(0, 7) << "h" << eight << true;
        QTest::newRow("ninth tag refused, field cleared") << eight << "i" << eight << true;
        QTest::newRow("blank: field kept")
            << QStringList{"sten"} << "   " << QStringList{"sten"} << false;
        QTest::newRow("empty: field kept") << none << "" << none << false;
        QTest::newRow("commas only: field kept") << none << ",,," << none << false;
        QTest::newRow("commas and spaces: field kept") << none << " , , " << none << false;
        // Trimming comes first: the space before the removed comma stays.
        QTest::newRow("space before a trailing comma stays")
            << none << "sten ," << QStringList{"sten "} << true;
        QTest::newRow("inner spaces stay")
            << none << "gamla stan" << QStringList{"gamla stan"} << true;
        QTest::newRow("duplicate of an inner-comma tag")
            << QStringList{"ab"} << "A,B" << QStringList{"ab"} << true;
    }
    void addTag()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, typed);
        QFETCH(QStringList, after);
        QFETCH(bool, cleared);
        const TagAddition addition = addTagTo(before, typed);
        QCOMPARE(addition.tags, after);
        QCOMPARE(addition.clearField, cleared);
    }

    void removeTag_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("middle") << QStringList{"a", "b", "c"} << "b" << QStringList{"a", "c"};
        QTest::newRow("exact case only") << QStringList{"Sten"} << "sten" << QStringList{"Sten"};
        QTest::newRow("unknown") << QStringList{"a"} << "x" << QStringList{"a"};
    }
    void removeTag()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, removed);
        QFETCH(QStringList, after);
        QCOMPARE(removeTagFrom(before, removed), after);
    }

    void videoExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::newRow("MOV becomes mp4") << "/home/anna/CLIP.MOV"
                                         << "mp4";
        QTest::newRow("mov becomes mp4") << "clip.mov"
                                         << "mp4";
        QTest::newRow("last dot counts") << "/v/trip.final.webm"
                                         << "webm";
        QTest::newRow("lower-cased") << "/v/Resa.MKV"
                                     << "mkv";
        QTest::newRow("no dot") << "/home/anna/clip"
                                << "mp4";
        QTest::newRow("dot only in a folder") << "/home/anna.b/clip"
                                              << "mp4";
        QTest::newRow("backslash path") << "C:\\Film\\semester.2024\\Trip.AVI"
                                        << "avi";
        QTest::newRow("backslash path, no dot in name") << "C:\\a.b\\clip"
                                                        << "mp4";
        QTest::newRow("trailing dot") << "/v/clip."
                                      << "mp4";
        QTest::newRow("not a plain extension") << "/v/clip.m p4"
                                               << "mp4";
        QTest::newRow("query-like extension") << "/v/clip.mp4?x=1"
                                              << "mp4";
        QTest::newRow("non-ASCII extension") << "/v/clip.möv"
                                             << "mp4";
        QTest::newRow("too long") << "/v/clip.abcdefghijk"
                                  << "mp4";
        QTest::newRow("digits") << "/v/clip.3gp"
                                << "3gp";
    }
    void videoExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QCOMPARE(videoExtensionFor(path), extension);
    }

    void mediaKind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<MediaKind>("kind");
        QTest::newRow("jpg") << "/p/a.jpg" << MediaKind::Photo;
        QTest::newRow("JPEG in capitals") << "/p/A.JPEG" << MediaKind::Photo;
        QTest::newRow("apng") << "/p/a.apng" << MediaKind::Photo;
        QTest::newRow("tiff") << "/p/a.tiff" << MediaKind::Photo;
        QTest::newRow("MOV") << "/p/CLIP.MOV" << MediaKind::Video;
        QTest::newRow("mpg") << "/p/a.mpg" << MediaKind::Video;
        QTest::newRow("text") << "/p/a.txt" << MediaKind::None;
        QTest::newRow("no extension") << "/p/jpg" << MediaKind::None;
        QTest::newRow("heic") << "/p/a.heic" << MediaKind::None;
    }
    void mediaKind()
    {
        QFETCH(QString, path);
        QFETCH(MediaKind, kind);
        QCOMPARE(mediaKindOf(path), kind);
    }
};

QTEST_APPLESS_MAIN(TestCreateInput)
#include "tst_create_input.moc"
