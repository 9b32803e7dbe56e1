// multipart/form-data uploads: the file part and the fields beside it.
#include "storage_multipart.h"

#include <QtTest>

using namespace lykoro::server;

namespace {
// Multipart delimiters and header lines end in CRLF, so the bodies below are written with plain
// newlines and converted here. The argument is taken by value, so replace() edits only the copy
// that gets returned.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}
} // namespace

class TstStorageMultipart : public QObject {
    Q_OBJECT
private slots:
    void recognisesType()
    {
        // The type is matched without regard to case, and the parameters may follow the semicolon
        // with or without a space.
        QVERIFY(isMultipartFormData("multipart/form-data; boundary=x"));
        QVERIFY(isMultipartFormData("Multipart/Form-Data;boundary=x"));
        QVERIFY(!isMultipartFormData("image/jpeg"));
        QVERIFY(!isMultipartFormData(""));
    }

    void fileAndFields()
    {
        // The form a JavaScript client sends for a File: fields first, the file part named "".
        const QByteArray bytes("\xff\xd8\r\n--not-the-boundary\r\n\xff\xd9", 26);
        // The file bytes hold a CRLF followed by a dash-dash line that is not "--XyZ", so the
        // parser must cut only at the real boundary. The bytes are 2 + 2 + 18 + 2 + 2 = 26 long.
        // The CRLF written before the closing "--XyZ--" belongs to the delimiter, not to the file.
        const QByteArray body
            = crlf("--XyZ\n"
                   "Content-Disposition: form-data; name=\"cacheControl\"\n\n"
                   "3600\n"
                   "--XyZ\n"
                   "Content-Disposition: form-data; name=\"\"; filename=\"a.jpg\"\n"
                   "Content-Type: image/jpeg\n\n")
            + bytes + crlf("\n--XyZ--\n");
        const std::optional<MultipartUpload> form
            = parseMultipartUpload("multipart/form-data; boundary=XyZ", body);
        QVERIFY(form);
        QVERIFY(form->hasFile);
        // An exact match shows that the fake delimiter stayed inside the data and that the CRLF
        // before the real one was removed.
        QCOMPARE(form->fileBytes, bytes);
        QCOMPARE(form->fileContentType, QByteArray("image/jpeg"));
        // Parts without a filename become text fields keyed by their name.
        QCOMPARE(form->fields.value("cacheControl"), QStringLiteral("3600"));
    }

    void quotedBoundaryAndPreamble()
    {
        // Text before the first delimiter is skipped. The boundary is given in quotes because it
        // contains a space, and the quotes must be removed before matching. The header name in the
        // first part is lower-case, so header names are matched without regard to case.
        const QByteArray body
            = crlf("preamble text\n"
                   "--a b\n"
                   "content-disposition: form-data; name=\"file\"; filename=\"x\"\n\n"
                   "hello\n"
                   "--a b\n"
                   "Content-Disposition: form-data; name=\"file\"; filename=\"y\"\n\n"
                   "second\n"
                   "--a b--");
        const std::optional<MultipartUpload> form
            = parseMultipartUpload("multipart/form-data; boundary=\"a b\"", body);
        QVERIFY(form);
        QCOMPARE(form->fileBytes, QByteArray("hello")); // the first file part wins
        // Neither file part has a Content-Type header, so the type stays empty rather than getting
        // a default.
        QVERIFY(form->fileContentType.isEmpty());
    }

    void emptyFilePart()
    {
        // After the blank line that ends the headers, the next CRLF already belongs to the closing
        // delimiter, so the part has zero data bytes. hasFile still tells this apart from an
        // upload with no file part.
        const QByteArray body
            = crlf("--b\nContent-Disposition: form-data; name=\"\"; filename=\"e\"\n\n\n--b--\n");
        const std::optional<MultipartUpload> form
            = parseMultipartUpload("multipart/form-data; boundary=b", body);
        QVERIFY(form);
        QVERIFY(form->hasFile);
        QVERIFY(form->fileBytes.isEmpty());
    }

    void fieldsOnly()
    {
        const QByteArray body
            = crlf("--b\nContent-Disposition: form-data; name=\"contentType\"\n\nimage/png\n--b--");
        const std::optional<MultipartUpload> form
            = parseMultipartUpload("multipart/form-data; boundary=b", body);
        QVERIFY(form);
        // A body with only fields still parses; hasFile is simply false.
        QVERIFY(!form->hasFile);
        QCOMPARE(form->fields.value("contentType"), QStringLiteral("image/png"));
    }

    void broken_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // This well-formed file part is reused by the first rows, and each row breaks one thing.
        const QByteArray part
            = crlf("--b\nContent-Disposition: form-data; name=\"\"; filename=\"x\"\n\nabc\n");
        QTest::newRow("no boundary parameter")
            << QByteArray("multipart/form-data") << part + "--b--";
        QTest::newRow("not multipart") << QByteArray("image/jpeg") << part + "--b--";
        QTest::newRow("boundary never appears")
            << QByteArray("multipart/form-data; boundary=q") << part + "--b--";
        QTest::newRow("no closing delimiter")
            << QByteArray("multipart/form-data; boundary=b") << part;
        // There is only one line break after the disposition header, so the blank line that ends
        // the headers never comes.
        QTest::newRow("headers never end")
            << QByteArray("multipart/form-data; boundary=b")
            << crlf("--b\nContent-Disposition: form-data; name=\"\"\nabc");
        QTest::newRow("part without disposition")
            << QByteArray("multipart/form-data; boundary=b")
            << crlf("--b\nContent-Type: text/plain\n\nabc\n--b--");
        QTest::newRow("part without headers")
            << QByteArray("multipart/form-data; boundary=b") << crlf("--b\n\nabc\n--b--");
        // The boundary is followed by "XYZ" instead of a line break or "--".
        QTest::newRow("garbage after delimiter")
            << QByteArray("multipart/form-data; boundary=b") << QByteArray("--bXYZ\r\n");
        QTest::newRow("empty body")
            << QByteArray("multipart/form-data; boundary=b") << QByteArray();
    }
    void broken()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        // Every row must be refused as a whole (nullopt), not parsed partly.
        QVERIFY(!parseMultipartUpload(contentType, body));
    }
};

QTEST_GUILESS_MAIN(TstStorageMultipart)
#include "tst_storage_multipart.moc"
