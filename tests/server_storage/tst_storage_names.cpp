// Object and bucket names: which names the store accepts, after URL decoding.
#include "storage_names.h"

#include <QtTest>

using namespace lykoro::server;

class TstStorageNames : public QObject {
    Q_OBJECT
private slots:
    void objectNames_data()
    {
        // Each row gives a name and whether isValidObjectName must accept it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("photo") << "2f0c-uuid/1746099296123.jpg" << true;
        QTest::newRow("thumbnail") << "u1/1746099296123_thumb.jpg" << true;
        QTest::newRow("video") << "u1/1746099296123.mp4" << true;
        // All of these punctuation marks are allowed inside a segment.
        QTest::newRow("punctuation") << "u1/a b!-.*'()&$@=;:+,?.x" << true;
        QTest::newRow("single segment") << "file.jpg" << true;
        // Dots are refused only when a whole segment is "." or "..", not when they appear inside
        // one.
        QTest::newRow("dots inside a segment") << "u1/..hidden..jpg" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent segment") << "u1/../u2/x.jpg" << false;
        QTest::newRow("only parent") << ".." << false;
        QTest::newRow("trailing parent") << "u1/.." << false;
        QTest::newRow("current segment") << "u1/./x.jpg" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("empty segment") << "u1//x.jpg" << false;
        QTest::newRow("trailing slash") << "u1/" << false;
        QTest::newRow("backslash") << "u1\\..\\x.jpg" << false;
        QTest::newRow("nul") << QString("u1/x") + QChar(0) + ".jpg" << false;
        QTest::newRow("newline") << "u1/x\n.jpg" << false;
        QTest::newRow("tab") << "u1/x\t.jpg" << false;
        QTest::newRow("delete char") << QString("u1/x") + QChar(0x7f) << false;
        // The percent sign is refused because names are checked after URL decoding, and a stray
        // percent could be decoded a second time.
        QTest::newRow("percent") << "u1/100%.jpg" << false;
        QTest::newRow("hash") << "u1/a#b.jpg" << false;
        QTest::newRow("quote") << "u1/a\"b.jpg" << false;
        QTest::newRow("non-ascii") << QString::fromUtf8("u1/älg.jpg") << false;
        QTest::newRow("angle brackets") << "u1/<x>.jpg" << false;
        // Each segment may hold at most 255 characters.
        QTest::newRow("longest segment") << "u1/" + QString(255, 'a') << true;
        QTest::newRow("segment too long") << "u1/" + QString(256, 'a') << false;
        // Five 200-character segments, each with a slash, make 1005 characters; adding 19 more
        // gives exactly 1024, the longest name accepted. The next row adds 20 and reaches 1025.
        QTest::newRow("longest name")
            << QString(QString(200, 'a') + '/').repeated(5) + QString(1024 - 1005, 'b') << true;
        QTest::newRow("name too long")
            << QString(QString(200, 'a') + '/').repeated(5) + QString(1025 - 1005, 'b') << false;
    }
    void objectNames()
    {
        QFETCH(QString, name);
        QTEST(isValidObjectName(name), "valid");
    }

    void decoding_data()
    {
        // Each row gives the raw path bytes, the text that decodePathPart must return, and whether
        // that text is a valid name.
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QByteArray("u1/x.jpg") << "u1/x.jpg" << true;
        QTest::newRow("space") << QByteArray("u1/a%20b.jpg") << "u1/a b.jpg" << true;
        // The decoding is percent-only: a plus stays a plus and is not turned into a space.
        QTest::newRow("plus stays a plus") << QByteArray("u1/a+b.jpg") << "u1/a+b.jpg" << true;
        // Traversal and control characters hidden by percent encoding only show up after decoding,
        // which is why the checks run on the decoded text.
        QTest::newRow("encoded dots") << QByteArray("u1/%2E%2E/x") << "u1/../x" << false;
        QTest::newRow("encoded slash") << QByteArray("u1%2F..%2Fx") << "u1/../x" << false;
        QTest::newRow("encoded backslash") << QByteArray("u1/%5C..") << "u1/\\.." << false;
        QTest::newRow("encoded nul")
            << QByteArray("u1/a%00b") << QString("u1/a") + QChar(0) + "b" << false;
        QTest::newRow("encoded newline") << QByteArray("u1/a%0Ab") << "u1/a\nb" << false;
        // The valid UTF-8 decodes to the letter, but the name is still refused because it is not
        // ASCII.
        QTest::newRow("utf-8 letter")
            << QByteArray("u1/%C3%A4") << QString::fromUtf8("u1/ä") << false;
    }
    void decoding()
    {
        QFETCH(QByteArray, encoded);
        const QString name = decodePathPart(encoded);
        QTEST(name, "decoded");
        QTEST(isValidObjectName(name), "valid");
    }

    void invalidUtf8DecodesToNull()
    {
        // Bytes that are not valid UTF-8 give a null string, while an empty input gives an empty
        // string that is not null, so callers can tell the two apart.
        QVERIFY(decodePathPart("u1/%FF%FE").isNull());
        QVERIFY(!decodePathPart("").isNull());
    }

    void bucketNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("photos") << "photos" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("parent") << ".." << false;
        // Bucket names are single segments of at most 100 characters.
        QTest::newRow("100 chars") << QString(100, 'b') << true;
        QTest::newRow("101 chars") << QString(101, 'b') << false;
    }
    void bucketNames()
    {
        QFETCH(QString, name);
        QTEST(isValidBucketName(name), "valid");
    }
};

QTEST_GUILESS_MAIN(TstStorageNames)
#include "tst_storage_names.moc"
